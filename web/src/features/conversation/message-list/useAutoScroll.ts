import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import type { Message } from '@/features/messages';
import { shouldScrollToBottom } from '@/features/conversation/conversation-state';

const RESCROLL_DELAY = 200;
/** How far from its end a list still counts as showing its newest message (px). */
const NEAR_BOTTOM = 48;

interface Options {
  listRef: RefObject<HTMLDivElement | null>;
  messages: readonly Message[];
  atNewest: boolean;
  /** A page of history was asked for (the loading-older flag); cleared here once no page is being fetched. */
  requested: RefObject<boolean>;
  fetching: boolean;
  atBottom: RefObject<boolean>;
  scrollToEnd: (list: HTMLElement) => void;
  /** Height of the list, as a CSS length. */
  height: string | undefined;
}

/**
 * Takes the list to its bottom on its first fill, when a message comes or is sent, and when the history
 * was brought back to its newest page without being asked; not when a page of history that was asked for comes.
 */
export function useAutoScroll({ listRef, messages, atNewest, requested, fetching, atBottom, scrollToEnd, height }: Options) {
  const previousCount = useRef(0);
  const previousNewest = useRef<string | undefined>(undefined);
  const previousAtNewest = useRef(atNewest);

  useEffect(() => {
    const list = listRef.current;
    if (!list || messages.length === 0) return undefined;
    const count = messages.length;
    const newest = messages[count - 1]?.id;
    const paging = requested.current;
    // Brought back to the newest page without asking (a message came while pages far up were shown).
    const jumped = atNewest && !previousAtNewest.current && !paging;
    const scroll = jumped || shouldScrollToBottom(previousCount.current, count, paging, newest !== previousNewest.current);
    // A page came in (older ones above, or newer ones below with older ones dropped): the list keeps its place.
    if (paging && (count !== previousCount.current || newest !== previousNewest.current)) atBottom.current = false;
    previousCount.current = count;
    previousNewest.current = newest;
    previousAtNewest.current = atNewest;
    // The request for a page is over only when its page is in (other refreshes may come first).
    if (!fetching) requested.current = false;
    if (!scroll) return undefined;
    atBottom.current = true;
    scrollToEnd(list);
    // once more for pictures that were still loading
    const timer = setTimeout(() => {
      if (listRef.current && atBottom.current) scrollToEnd(listRef.current);
    }, RESCROLL_DELAY);
    return () => clearTimeout(timer);
    // Checked after each change of the history only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [messages, atNewest]);

  // A list that gives up room (a line shows under it) keeps its newest message in sight when it showed it.
  const shownHeight = useRef(height);
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || shownHeight.current === height) return;
    shownHeight.current = height;
    if (list.scrollHeight - list.scrollTop - list.clientHeight <= NEAR_BOTTOM) scrollToEnd(list);
  }, [listRef, height, scrollToEnd]);
}
