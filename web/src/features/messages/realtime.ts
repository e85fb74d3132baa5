import type { RealtimeChannel } from '@supabase/supabase-js';
import { backendClient } from '@/lib/backend-client';
import { subscribeWithSession } from '@/lib/realtime-session';

type Row = Record<string, unknown>;

/** One change of a table row, as the change feeds deliver it. */
export interface ChangeEvent {
  eventType: 'INSERT' | 'UPDATE' | 'DELETE' | string;
  new: Row | null;
  old: Row | null;
}

export interface ChangeBinding {
  event: 'INSERT' | 'UPDATE' | 'DELETE' | '*';
  table: string;
  filter?: string;
}

/**
 * Joins the channel `name` with one change feed per binding (schema "public"), once the session is in the
 * realtime client, and hands every change to `onChange`; `onSubscribed` runs at each (re)join, to fetch what
 * changed while the feed was not joined. Returns the function that removes the channel from this window's
 * realtime client.
 */
export function subscribeChanges(
  name: string,
  bindings: ChangeBinding[],
  onChange: (change: ChangeEvent) => void,
  onSubscribed?: () => void,
): () => void {
  let channel: RealtimeChannel = backendClient.channel(name);
  for (const binding of bindings) {
    const options: Record<string, string> = { event: binding.event, schema: 'public', table: binding.table };
    if (binding.filter) options.filter = binding.filter;
    channel = channel.on(
      'postgres_changes' as never,
      options as never,
      ((payload: { eventType: string; new?: Row; old?: Row }) => {
        onChange({ eventType: payload.eventType, new: payload.new ?? null, old: payload.old ?? null });
      }) as never,
    );
  }
  subscribeWithSession(channel, { onSubscribed });
  return () => {
    void backendClient.removeChannel(channel);
  };
}
