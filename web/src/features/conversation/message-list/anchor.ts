import type { Message } from '@/features/messages';
import { rowRange } from '@/features/conversation/message-list/rows';

/** The first message in view, how far its top is below the list's top, and the scroll position it was seen at. */
export interface Anchor {
  id: string;
  delta: number;
  scrollTop: number;
}

/**
 * The first message in the list's view. A drawn message that meets the view's top (or the very first message)
 * is read where it is drawn; when the view's top lies among messages not drawn yet (a fast scroll), the place
 * is worked out from the offsets. Below the last message there is nothing to keep in place.
 */
export function findAnchor(list: HTMLElement, rows: HTMLElement, messages: readonly Message[], offsets: Float64Array): Anchor | null {
  const scrollTop = list.scrollTop;
  const listTop = list.getBoundingClientRect().top;
  const first = rows.firstElementChild;
  for (const row of rows.children) {
    const box = row.getBoundingClientRect();
    if (box.bottom <= listTop + 1) continue;
    const id = (row as HTMLElement).dataset.row ?? '';
    if (box.top <= listTop + 1 || (row === first && id === messages[0]?.id)) return { id, delta: box.top - listTop, scrollTop };
    break;
  }
  const rowsTop = rows.offsetTop;
  const [at] = rowRange(offsets, scrollTop - rowsTop, scrollTop - rowsTop);
  const message = messages[at];
  return message ? { id: message.id, delta: rowsTop + offsets[at]! - scrollTop, scrollTop } : null;
}
