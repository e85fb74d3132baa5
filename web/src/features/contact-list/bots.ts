import { useQuery } from '@tanstack/react-query';
import { apiGet } from '@/lib/api-client';
import { replyData } from '@/lib/api-reply';
import type { ContactUser } from '@/features/contacts';

export const botKeys = { all: ['bots'] as const };

async function getBots(): Promise<ContactUser[]> {
  const data = replyData(await apiGet<{ bots?: ContactUser[] }>('/api/bots'), 'Failed to fetch bots');
  return data.bots ?? [];
}

/** The AI bots, cached under ["bots"] (the message listener reads this list to name toast senders). */
export function useBots() {
  return useQuery({ queryKey: botKeys.all, queryFn: getBots });
}
