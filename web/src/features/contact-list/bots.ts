import { useQuery } from '@tanstack/react-query';
import { apiGet } from '@/lib/api-client';
import type { ContactUser } from '@/features/contacts';

export const botKeys = { all: ['bots'] as const };

async function getBots(): Promise<ContactUser[]> {
  const result = await apiGet<{ bots?: ContactUser[] }>('/api/bots');
  const data = result.data;
  const empty = data === undefined || data === null || (typeof data === 'object' && Object.keys(data).length === 0);
  if (result.success !== true || empty) throw new Error(result.error || 'Failed to fetch bots');
  return data.bots ?? [];
}

/** The AI bots, cached under ["bots"] (the message listener reads this list to name toast senders). */
export function useBots() {
  return useQuery({ queryKey: botKeys.all, queryFn: getBots });
}
