export { renderApp } from '@/lib/window/renderApp';
export { AuthInitializer } from '@/lib/window/AuthInitializer';
export { LoadingScreen } from '@/lib/window/LoadingScreen';
export { TitleBar, DRAG_REGION, handleDragRegionMouseDown } from '@/lib/window/TitleBar';
export { MainLayout, openAddContactWindow, openAddGroupWindow } from '@/lib/window/MainLayout';
export { isOutsidePress, useOutsidePress, type OutsideButtons } from '@/lib/window/useOutsidePress';
export { WindowFrame } from '@/lib/window/WindowFrame';
export { ConnectionStrip, CONNECTION_LOST_TEXT } from '@/lib/window/ConnectionStrip';
export { holdWindowClose, runCloseHolds, CLOSE_HOLD_BOUND_MS } from '@/lib/window/close-holds';
