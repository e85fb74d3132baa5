import type { Message } from '@/features/messages';

/** Messages this far above and below the view are drawn too, so a scroll shows drawn ones at once (px). */
const OVERSCAN_PX = 600;
/** A history up to this long is drawn whole; a longer one only near the view. */
const ALL_ROWS_UP_TO = 150;
/** How many of the newest messages are drawn while the list has no size yet. */
const UNSIZED_ROWS = 50;
/** A selection keeps the messages it spans drawn while they are scrolled away, up to this many. */
const MAX_SELECTED_ROWS = 1000;

/** The height a message is taken to have until it has been drawn once (px). */
export function estimatedHeight(message: Message): number {
  switch (message.messageType) {
    case 'image':
      return 160;
    case 'wink':
      return 140;
    case 'file':
      return 90;
    case 'voice':
      return 56;
    case 'system':
      return 28;
    default:
      return 36;
  }
}

/** The top of each message in the list, and the whole height as the last entry (px). */
export function rowOffsets(messages: readonly Message[], heights: ReadonlyMap<string, number>): Float64Array {
  const offsets = new Float64Array(messages.length + 1);
  for (let i = 0; i < messages.length; i += 1) {
    const message = messages[i]!;
    offsets[i + 1] = offsets[i]! + (heights.get(message.id) ?? estimatedHeight(message));
  }
  return offsets;
}

/** The messages [start, end) that meet the band from `top` to `bottom` (px from the list's first message). */
export function rowRange(offsets: Float64Array, top: number, bottom: number): [number, number] {
  const count = offsets.length - 1;
  // first row whose bottom is below `top`
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1]! > top) hi = mid;
    else lo = mid + 1;
  }
  const start = lo;
  // first row whose top is at or below `bottom`
  hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid]! >= bottom) hi = mid;
    else lo = mid + 1;
  }
  return [start, Math.max(start, lo)];
}

export interface RowWindowInput {
  offsets: Float64Array;
  /** The list's height; 0 while it has no size yet. */
  viewHeight: number;
  /** The top of the view, in px from the list's first message. */
  viewTop: number;
  /** Rows that must stay drawn (the ends of a selection). */
  kept: readonly number[];
}

/**
 * The messages [start, end) whose pictures (handwriting, winks) are decoded: those within the drawing margin of
 * the view. A drawn message outside it keeps its picture's room without the picture, so a history of many
 * pictures holds only the few in sight. Before the list has a size, the newest ones.
 */
export function pictureWindow({ offsets, viewHeight, viewTop }: Omit<RowWindowInput, 'kept'>): [number, number] {
  const count = offsets.length - 1;
  if (viewHeight <= 0) return [Math.max(0, count - UNSIZED_ROWS), count];
  return rowRange(offsets, viewTop - OVERSCAN_PX, viewTop + viewHeight + OVERSCAN_PX);
}

/** Which messages [start, end) to draw: those near the view; before the list has a size, the newest ones. */
export function rowWindow({ offsets, viewHeight, viewTop, kept }: RowWindowInput): [number, number] {
  const count = offsets.length - 1;
  if (count <= ALL_ROWS_UP_TO) return [0, count];
  if (viewHeight <= 0) return [Math.max(0, count - UNSIZED_ROWS), count];
  const [start, end] = rowRange(offsets, viewTop - OVERSCAN_PX, viewTop + viewHeight + OVERSCAN_PX);
  if (kept.length === 0) return [start, end];
  const low = Math.min(start, ...kept);
  const high = Math.max(end, ...kept.map((i) => i + 1));
  return high - low <= MAX_SELECTED_ROWS + (end - start) ? [low, high] : [start, end];
}
