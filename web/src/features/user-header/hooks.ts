import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { apiGet } from '@/lib/api-client';
import { CURRENT_USER_KEY } from '@/lib/auth-hooks';
import type { PresenceStatus } from '@/lib/constants';
import { setPresenceStatus } from '@/lib/presence-service';

export interface NewsArticle {
  url: string;
  urlToImage?: string | null;
  title: string;
  description: string;
}

export interface HeadlinesData {
  articles: NewsArticle[];
}

export function useUpdatePresence() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async (status: PresenceStatus) => {
      const response = await setPresenceStatus(status);
      return { status, response };
    },
    onSuccess: () => {
      void queryClient.invalidateQueries({ queryKey: CURRENT_USER_KEY });
    },
  });
}

export async function getTopHeadlines(): Promise<HeadlinesData> {
  const result = await apiGet<HeadlinesData>('/api/news/top-headlines');
  if (!result.success || !result.data) throw new Error(result.error || 'Failed to fetch top headlines');
  return result.data;
}

const DAY_MS = 86_400_000;

export function useTopHeadlines() {
  const query = useQuery({
    queryKey: ['headlines'],
    queryFn: getTopHeadlines,
    staleTime: DAY_MS,
    gcTime: DAY_MS,
    retry: 3,
    retryDelay: (attempt) => Math.min(1000 * 2 ** attempt, 30_000),
  });
  return {
    headlines: query.data,
    isLoading: query.isLoading,
    error: query.error ? query.error.message || 'Failed to fetch headlines' : null,
    refetch: query.refetch,
    isFetching: query.isFetching,
  };
}
