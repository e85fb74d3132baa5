import type { Query, QueryClient, QueryKey } from '@tanstack/react-query';
import { feedsJoined, nextTick } from '@/lib/change-feed';

// The refresh that waits for a query's running fetch to end, by query client and query hash. There is at
// most one per query: every change reported while it waits is read by it.
const waitingRefreshes = new WeakMap<QueryClient, Map<string, Promise<void>>>();

/**
 * A refresh that had to wait for a running fetch starts this long after that fetch ended: while changes
 * keep coming, a query is read at most about ten times a second, not back to back.
 */
export const REFRESH_GAP_MS = 100;

const isFetching = (query: Query) => query.state.fetchStatus === 'fetching';

/** Resolves once the query is no longer fetching (done, failed, cancelled or dropped from the cache). */
function fetchEnded(queryClient: QueryClient, query: Query): Promise<void> {
  return new Promise((resolve) => {
    const cache = queryClient.getQueryCache();
    const unsubscribe = cache.subscribe((event) => {
      if (event.query !== query) return;
      if (event.type !== 'removed' && isFetching(query)) return;
      unsubscribe();
      resolve();
    });
    // It may have ended between the caller's look and the subscription.
    if (!isFetching(query) || cache.get(query.queryHash) !== query) {
      unsubscribe();
      resolve();
    }
  });
}

// Marks the query stale and, when it is in use, fetches it, joining a fetch that is already running: by the
// time this runs, any running fetch began after the change that asked for it.
const invalidate = (queryClient: QueryClient, query: Query) =>
  queryClient.invalidateQueries({ queryKey: query.queryKey, exact: true }, { cancelRefetch: false });

// Where a query's current read began in the window's order of joins and reads (`nextTick`), for the queries
// whose function is made by `readAfterFeeds`. NOT_YET: its fetch has not begun to read yet.
const NOT_YET = Number.POSITIVE_INFINITY;
const readMarks = new WeakMap<Query, number>();

/**
 * A query function that reads once the feeds named `feeds` that this window is joining have joined (at most
 * a short while later), and remembers when its read began. A read begun after its feeds joined saw all
 * that they do not deliver, so their joins do not repeat it (`refreshAfterJoin`): signing in reads each
 * list once. Without such a feed in the window it reads at once.
 */
export function readAfterFeeds<C extends { client: QueryClient; queryKey: QueryKey }, T>(
  feeds: readonly string[],
  read: (context: C) => Promise<T>,
): (context: C) => Promise<T> {
  return async (context) => {
    const query = context.client.getQueryCache().find({ queryKey: context.queryKey, exact: true });
    if (query) readMarks.set(query, NOT_YET);
    try {
      await feedsJoined(feeds);
    } finally {
      if (query) readMarks.set(query, nextTick());
    }
    return read(context);
  };
}

const notReadYet = (query: Query) => readMarks.get(query) === NOT_YET;

function refreshQuery(queryClient: QueryClient, query: Query): Promise<void> {
  let byHash = waitingRefreshes.get(queryClient);
  if (!byHash) waitingRefreshes.set(queryClient, (byHash = new Map()));
  const waiting = byHash.get(query.queryHash);
  if (waiting) return waiting;
  if (!isFetching(query)) return invalidate(queryClient, query);
  const hash = query.queryHash;
  const refresh = fetchEnded(queryClient, query)
    .then(() => new Promise((resolve) => setTimeout(resolve, REFRESH_GAP_MS)))
    .then(() => {
      byHash.delete(hash);
      return invalidate(queryClient, query);
    });
  byHash.set(hash, refresh);
  return refresh;
}

/**
 * Reads the queries again after the server reported a change to what they show. A fetch that is already
 * running may have read before the change, so it is neither joined nor cancelled: one more fetch follows
 * it. However many changes come in meanwhile, a query has at most one fetch running and one waiting, and
 * a running fetch (a first load, a page of older items) is never thrown away for a newer one, so a steady
 * stream of changes cannot keep a query from ever getting its data. A lone change is read at once.
 */
export function refreshQueries(
  queryClient: QueryClient,
  filters: { queryKey: QueryKey; exact?: boolean },
): Promise<void> {
  const queries = queryClient.getQueryCache().findAll(filters);
  const byHash = waitingRefreshes.get(queryClient);
  // A fetch that has not begun to read will read what changed.
  if (queries.some(notReadYet)) {
    return Promise.all(queries.filter((q) => !notReadYet(q)).map((q) => refreshQuery(queryClient, q))).then(() => undefined);
  }
  // Nothing running and nothing waiting: a plain invalidation, which has no fetch to cancel.
  if (!queries.some((query) => isFetching(query) || byHash?.has(query.queryHash))) {
    return queryClient.invalidateQueries(filters);
  }
  return Promise.all(queries.map((query) => refreshQuery(queryClient, query))).then(() => undefined);
}

/**
 * What a feed fetches once it has joined at `joinedAt` (its point in the window's order): the queries it
 * stands for whose read began before the join, since a change made between that read and the join is never
 * delivered. A read that began after the join (or has not begun) saw or will see everything the feed does
 * not deliver, so it is not repeated. A query that does not say when it read is read again.
 */
export function refreshAfterJoin(
  queryClient: QueryClient,
  filters: { queryKey: QueryKey; exact?: boolean },
  joinedAt: number,
): Promise<void> {
  const before = queryClient
    .getQueryCache()
    .findAll(filters)
    .filter((query) => (readMarks.get(query) ?? Number.NEGATIVE_INFINITY) < joinedAt);
  return Promise.all(before.map((query) => refreshQuery(queryClient, query))).then(() => undefined);
}
