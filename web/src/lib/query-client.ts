import { QueryClient } from '@tanstack/react-query';

/** This window's one query cache. */
export const queryClient = new QueryClient({
  defaultOptions: {
    queries: { retry: 1, refetchOnWindowFocus: false, staleTime: 300_000 },
    mutations: { retry: 0 },
  },
});
