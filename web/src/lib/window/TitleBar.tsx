import type { CSSProperties, MouseEvent } from 'react';
import { doubleClicks, useHostEvent } from '@/lib/host/use-host-event';
import { getCurrentWindow } from '@/lib/host/window';
import { runCloseHolds } from '@/lib/window/close-holds';

export interface TitleBarProps {
  title?: string;
  showIcon?: boolean;
  className?: string;
  style?: CSSProperties;
}

/** Marks an element as a place from which the window can be moved. */
export const DRAG_REGION = { 'data-drag-region': '' } as const;

function ignoreRefusal(action: Promise<unknown>): void {
  action.catch(() => {
    // the host refused (capability) or the window is gone: leave it as it is
  });
}

/** How far (CSS pixels) the pointer moves with the button held before the window is moved. */
export const DRAG_THRESHOLD_PX = 4;

// The press that may become a move: it ends with its button's release.
let endPendingDrag: (() => void) | null = null;

// A double click (as the host tells it, see `doubleClicks`) toggles maximize where it lands on an
// element that itself carries the drag mark. The double-click toggle is its own operation, granted to the main
// window only.
function toggleMaximizeAt({ x, y }: { x: number; y: number }): void {
  if (!document.elementFromPoint(x, y)?.hasAttribute('data-drag-region')) return;
  endPendingDrag?.();
  ignoreRefusal(getCurrentWindow().internalToggleMaximize());
}

/**
 * Press on an element that itself carries the drag mark: the window moves once the pointer goes a few
 * pixels with the button held; a double click (heard by the TitleBar) toggles maximize. The move is not
 * started at the press itself, because the window manager then takes the pointer and the page never sees the
 * second press of a double click.
 */
export function handleDragRegionMouseDown(event: MouseEvent<HTMLElement>): void {
  if (event.button !== 0) return;
  const target = event.target as HTMLElement | null;
  if (!target || !target.hasAttribute('data-drag-region')) return;
  endPendingDrag?.();
  // The second press of a pair does not start a move: it is the double click's.
  if (event.detail === 2) return;
  const win = getCurrentWindow();
  const { screenX: x0, screenY: y0 } = event;
  const view = target.ownerDocument.defaultView ?? window;
  const end = () => {
    view.removeEventListener('mousemove', onMove, true);
    view.removeEventListener('mouseup', end, true);
    view.removeEventListener('blur', end);
    if (endPendingDrag === end) endPendingDrag = null;
  };
  const onMove = (move: globalThis.MouseEvent) => {
    if ((move.buttons & 1) === 0) return end();
    if (Math.max(Math.abs(move.screenX - x0), Math.abs(move.screenY - y0)) < DRAG_THRESHOLD_PX) return;
    end();
    ignoreRefusal(win.startDragging());
  };
  view.addEventListener('mousemove', onMove, true);
  view.addEventListener('mouseup', end, true);
  view.addEventListener('blur', end);
  endPendingDrag = end;
}

let closing = false;

export function TitleBar({ title = 'QIV Messenger', showIcon = true, className, style }: TitleBarProps) {
  const act = (event: MouseEvent, action: () => Promise<unknown>) => {
    event.stopPropagation();
    ignoreRefusal(action());
  };
  const onMinimize = (e: MouseEvent) => act(e, () => getCurrentWindow().minimize());
  const onMaximize = (e: MouseEvent) =>
    act(e, async () => {
      const win = getCurrentWindow();
      if (await win.isMaximized()) await win.unmaximize();
      else await win.maximize();
    });
  useHostEvent(doubleClicks, toggleMaximizeAt, 'double clicks');
  // The page's own work before closing (a call to end) goes first; a second click while it runs waits with it.
  const onClose = (e: MouseEvent) =>
    act(e, async () => {
      if (closing) return;
      closing = true;
      try {
        await runCloseHolds();
        await getCurrentWindow().close();
      } finally {
        closing = false;
      }
    });

  return (
    <div
      {...DRAG_REGION}
      className={`title-bar flex justify-between items-center select-none ${className ?? ''}`.trim()}
      style={{ height: 28, ...style }}
      onMouseDown={handleDragRegionMouseDown}
    >
      <div {...DRAG_REGION} className="title-bar-text flex items-center gap-2">
        {showIcon && (
          <div {...DRAG_REGION} className="flex items-center justify-center w-6 h-6">
            <img src="/qiv-logo.png" alt="" className="max-w-full max-h-full" draggable={false} />
          </div>
        )}
        <span {...DRAG_REGION}>{title}</span>
      </div>
      <div className="title-bar-controls">
        <button type="button" title="Minimize" aria-label="Minimize" onClick={onMinimize} />
        <button type="button" title="Maximize" aria-label="Maximize" onClick={onMaximize} />
        <button type="button" title="Close" aria-label="Close" onClick={onClose} />
      </div>
    </div>
  );
}
