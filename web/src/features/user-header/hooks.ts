import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { apiGet } from '@/lib/api-client';
import { replyData } from '@/lib/api-reply';
import { authKeys } from '@/lib/auth-hooks';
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
      void queryClient.invalidateQueries({ queryKey: authKeys.currentUser });
    },
  });
}

export async function getTopHeadlines(): Promise<HeadlinesData> {
  return replyData(await apiGet<HeadlinesData>('/api/news/top-headlines'), 'Failed to fetch top headlines');
}

/** The keys of this feature's queries. */
export const userHeaderKeys = {
  headlines: ['headlines'] as const,
};

const DAY_MS = 86_400_000;

export function useTopHeadlines() {
  const query = useQuery({
    queryKey: userHeaderKeys.headlines,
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
