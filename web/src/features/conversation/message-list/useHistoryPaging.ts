import { useCallback, useRef, type RefObject } from 'react';
import type { Message } from '@/features/messages';
import { pageToFetch, type HeldPages } from '@/features/conversation/message-list/paging';

export interface HistoryPagingProps {
  messages: readonly Message[];
  /** The list ends with the conversation's newest message. */
  atNewest: boolean;
  hasNextPage: boolean;
  isFetchingNextPage: boolean;
  fetchNextPage: () => unknown;
  hasPreviousPage?: boolean;
  isFetchingPreviousPage?: boolean;
  fetchPreviousPage?: () => unknown;
}

const heldPages = (props: HistoryPagingProps): HeldPages => ({
  atNewest: props.atNewest,
  hasOlder: props.hasNextPage,
  hasNewer: !!props.hasPreviousPage && !!props.fetchPreviousPage,
  fetchingOlder: props.isFetchingNextPage,
  fetchingNewer: !!props.isFetchingPreviousPage,
});

/**
 * Fetches the pages of history: the next older one when the user asks for it, a newer one when the user
 * nears the end of what is held. `requested` is the loading-older flag: set when a page is asked for, so that
 * the list keeps its place instead of going to the bottom when it comes; the auto-scroll check clears it.
 */
export function useHistoryPaging(listRef: RefObject<HTMLElement | null>, props: HistoryPagingProps) {
  const latest = useRef(props);
  latest.current = props;
  const requested = useRef(false);
  // The last request for a newer page, until its fetch has been seen to run and end (or the messages changed).
  const newerAsked = useRef<{ messages: readonly Message[]; seenFetching: boolean } | null>(null);

  const fetchNewerIfNear = useCallback(() => {
    const list = listRef.current;
    const current = latest.current;
    const asked = newerAsked.current;
    if (asked && current.isFetchingPreviousPage) asked.seenFetching = true;
    if (!list) return;
    if (asked && !asked.seenFetching && asked.messages === current.messages) return; // asked, not begun yet
    if (pageToFetch(list, heldPages(current), false) !== 'newer') return;
    newerAsked.current = { messages: current.messages, seenFetching: false };
    requested.current = true;
    void current.fetchPreviousPage?.();
  }, [listRef]);

  const loadOlder = () => {
    const list = listRef.current;
    const view = list ?? { scrollTop: 0, scrollHeight: 0, clientHeight: 0 };
    if (pageToFetch(view, heldPages(latest.current), true) !== 'older') return;
    requested.current = true;
    void latest.current.fetchNextPage();
  };

  return { requested, fetchNewerIfNear, loadOlder };
}
