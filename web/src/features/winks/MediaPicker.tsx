import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from 'react';
import {
  MEDIA_KINDS,
  useMediaSearch,
  useTrendingMedia,
  type MediaItem,
  type MediaKind,
  type WinkType,
} from '@/features/winks/media-service';

/** How long after the last change the search box text becomes the search query. */
export const SEARCH_DEBOUNCE_MS = 500;
/** The outside-press watch starts this long after opening, so that the opening click does not close it. */
export const OUTSIDE_WATCH_DELAY_MS = 100;

const PIXEL_FONT = { fontFamily: '"Pixelated MS Sans Serif", Tahoma, Arial, sans-serif' } as const;

export interface WinkSendInput {
  conversationId: string;
  content: string;
  messageType: 'wink';
  metadata: { winkUrl: string; winkType: WinkType };
}

export function winkMessage(conversationId: string, url: string, winkType: WinkType): WinkSendInput {
  return { conversationId, content: `Sent a ${winkType}`, messageType: 'wink', metadata: { winkUrl: url, winkType } };
}

export function useDebounced<T>(value: T, delay: number): T {
  const [debounced, setDebounced] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setDebounced(value), delay);
    return () => clearTimeout(timer);
  }, [value, delay]);
  return debounced;
}

function usePressOutside(refs: ReadonlyArray<RefObject<HTMLElement | null>>, onOutside: () => void) {
  const outside = useRef(onOutside);
  outside.current = onOutside;
  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (refs.some((ref) => ref.current && target && ref.current.contains(target))) return;
      outside.current();
    };
    const timer = setTimeout(() => document.addEventListener('mousedown', onPress), OUTSIDE_WATCH_DELAY_MS);
    return () => {
      clearTimeout(timer);
      document.removeEventListener('mousedown', onPress);
    };
    // refs are stable objects
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

export interface MediaPickerProps {
  conversationId: string | undefined;
  sendMessage: { mutateAsync: (input: WinkSendInput) => Promise<unknown> };
  onClose: () => void;
  /** The control that opens and closes the picker: a press on it is its own toggle, not an outside press. */
  toggleRef?: RefObject<HTMLElement | null>;
}

/** The wink picker: trending lists and searches of the three media kinds; a tile sends it as a wink. */
export function MediaPicker({ conversationId, sendMessage, onClose, toggleRef }: MediaPickerProps) {
  const [active, setActive] = useState<MediaKind>('gifs');
  const [text, setText] = useState('');
  const query = useDebounced(text, SEARCH_DEBOUNCE_MS);
  const ref = useRef<HTMLDivElement>(null);
  const fallbackToggle = useRef<HTMLElement | null>(null);
  usePressOutside([ref, toggleRef ?? fallbackToggle], onClose);
  // Above the tool strip, over whatever lies there (the window's content area would clip it).
  const [place, setPlace] = useState<CSSProperties>({ visibility: 'hidden' });
  useLayoutEffect(() => {
    const strip = ref.current?.parentElement;
    if (!strip) return;
    const box = strip.getBoundingClientRect();
    setPlace({ position: 'fixed', left: box.left, bottom: window.innerHeight - box.top });
  }, []);

  const trending = {
    gifs: useTrendingMedia('gifs'),
    stickers: useTrendingMedia('stickers'),
    memes: useTrendingMedia('memes'),
  };
  const searching = query !== '';
  const search = useMediaSearch(active, query, searching);
  const entry = MEDIA_KINDS.find((k) => k.kind === active)!;
  const activeTrending = trending[active];
  const items = searching ? search.data?.results : activeTrending.data?.results;

  const choose = async (item: MediaItem) => {
    if (!conversationId) return;
    try {
      await sendMessage.mutateAsync(winkMessage(conversationId, item.url, entry.winkType));
      onClose();
    } catch (error) {
      console.error('Failed to send wink:', error);
    }
  };

  let area;
  if (activeTrending.isLoading) area = <div className="p-2 text-center text-gray-500">Loading...</div>;
  else if (!items || items.length === 0)
    area = <div className="p-2 text-center text-gray-500">{text !== '' ? 'No results found' : 'No media available'}</div>;
  else
    area = (
      <div className="grid gap-1 p-1" style={{ gridTemplateColumns: 'repeat(4, minmax(0, 1fr))' }}>
        {items.map((item) => (
          <button
            key={item.id}
            type="button"
            title={item.title}
            className="p-0 bg-white border border-transparent hover:border-[#31497C] cursor-pointer overflow-hidden"
            style={{ minWidth: 0, minHeight: 0, boxShadow: 'none', aspectRatio: '1 / 1' }}
            onClick={() => void choose(item)}
            data-testid="media-tile"
          >
            <img
              src={item.preview || item.url}
              alt={item.title || 'Media'}
              loading="lazy"
              draggable={false}
              style={{ width: '100%', height: '100%', objectFit: 'cover', display: 'block' }}
            />
          </button>
        ))}
      </div>
    );

  return (
    <div
      ref={ref}
      className="absolute bottom-full left-0 z-30 bg-white flex flex-col"
      style={{ width: 400, border: '1px solid #31497C', ...PIXEL_FONT, ...place }}
      data-testid="media-picker"
      onClick={(event) => event.stopPropagation()}
      onMouseDown={(event) => event.stopPropagation()}
    >
      <div className="flex" style={{ backgroundColor: '#E6ECF9', borderBottom: '1px solid #31497C' }} role="tablist">
        {MEDIA_KINDS.map((k) => (
          <button
            key={k.kind}
            type="button"
            role="tab"
            aria-selected={k.kind === active}
            className={`px-3 py-1 border-0 cursor-pointer ${k.kind === active ? 'bg-white' : 'bg-transparent hover:bg-[#D8E8F7]'}`}
            style={{ minWidth: 0, minHeight: 0, boxShadow: 'none', ...PIXEL_FONT }}
            onClick={() => setActive(k.kind)}
          >
            {k.label}
          </button>
        ))}
      </div>
      <div className="p-1">
        <input
          type="text"
          value={text}
          onChange={(event) => setText(event.target.value)}
          placeholder={`Search ${active}...`}
          aria-label="Search media"
          className="w-full"
        />
      </div>
      <div className="overflow-y-auto" style={{ height: 300 }} data-testid="media-area">
        {area}
      </div>
    </div>
  );
}
