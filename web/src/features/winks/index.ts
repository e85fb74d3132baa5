export * from '@/features/winks/media-service';
export { useWinkStore, winkOfMessage, WINK_QUEUE_LIMIT, type WinkEntry } from '@/features/winks/wink-store';
export { WinkOverlay, WINK_SHOW_MS } from '@/features/winks/WinkOverlay';
export { MediaPicker, winkMessage, SEARCH_DEBOUNCE_MS, OUTSIDE_WATCH_DELAY_MS, type MediaPickerProps, type WinkSendInput } from '@/features/winks/MediaPicker';
