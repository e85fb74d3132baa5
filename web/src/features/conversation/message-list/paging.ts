/** When the end of the list comes this close to the view and newer messages exist, they are fetched (px). */
export const NEWER_PAGE_MARGIN_PX = 400;
/**
 * Within this distance of its top the list is paging up: no newer page is fetched there, as one would drop
 * the oldest held page (the pages held are capped) and with it the messages the user is heading for (px).
 */
export const TOP_MARGIN_PX = 400;

/** Where the list's view is: its scroll position, the whole height and the view's height (px). */
export interface PagingView {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

/** What the list holds of the history, and which fetches run. */
export interface HeldPages {
  /** The newest page is held: nothing newer can come. */
  atNewest: boolean;
  hasOlder: boolean;
  hasNewer: boolean;
  fetchingOlder: boolean;
  fetchingNewer: boolean;
}

export type PageRequest = 'older' | 'newer' | null;

/**
 * The page of history to fetch: on "Load More Messages" (`asked`) the next older page; otherwise a newer
 * page when the end of what is held comes near the view, never at or near the top. One fetch runs at a time.
 */
export function pageToFetch(view: PagingView, held: HeldPages, asked: boolean): PageRequest {
  if (held.fetchingOlder || held.fetchingNewer) return null;
  if (asked) return held.hasOlder ? 'older' : null;
  if (held.atNewest || !held.hasNewer) return null;
  if (view.scrollTop <= TOP_MARGIN_PX) return null;
  const fromEnd = view.scrollHeight - view.scrollTop - view.clientHeight;
  return fromEnd <= NEWER_PAGE_MARGIN_PX ? 'newer' : null;
}
