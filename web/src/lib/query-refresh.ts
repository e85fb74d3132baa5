import type { Query, QueryClient, QueryKey } from '@tanstack/react-query';

// A first load still under way: the query library joins it instead of starting another fetch.
const isFirstLoad = (query: Query) => query.state.fetchStatus === 'fetching' && query.state.data === undefined;

/**
 * Reads the queries again after the server reported a change to what they show. Invalidating alone is not
 * enough while a query's first load is under way: the library hands back that load, which may have been
 * read before the change, and the change would not show until the next one. Such loads are cancelled
 * first (the query goes back to waiting for its data), so the fetch that follows reads after the change.
 */
export function refreshQueries(
  queryClient: QueryClient,
  filters: { queryKey: QueryKey; exact?: boolean },
): Promise<void> {
  const loading = { ...filters, predicate: isFirstLoad };
  if (queryClient.getQueryCache().findAll(loading).length === 0) return queryClient.invalidateQueries(filters);
  return queryClient.cancelQueries(loading).then(() => queryClient.invalidateQueries(filters));
}
