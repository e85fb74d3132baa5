import type { RealtimeChannel } from '@supabase/supabase-js';
import { backendClient } from '@/lib/backend-client';
import { subscribeWithSession } from '@/lib/realtime-session';

export interface FeedBinding {
  event: 'INSERT' | 'UPDATE' | 'DELETE' | '*';
  schema: 'public';
  table: string;
  filter?: string;
}

export type FeedChange = { eventType: string; new?: unknown; old?: unknown } & Record<string, unknown>;

// The hosted client hands out the existing channel of a name while that channel is still leaving, and a left
// channel cannot be joined again. A feed of a name whose previous channel is being removed (a remount, another
// account in the window) therefore joins only once that removal is over.
const removals = new Map<string, Promise<unknown>>();

/**
 * Joins the channel `name` with one change feed per binding, once the session is in the realtime client,
 * and hands each change to `onChange`; `onSubscribed` runs at each (re)join, to fetch what changed while
 * the feed was not joined. Returns the function that leaves it.
 */
export function joinChangeFeed(
  name: string,
  bindings: FeedBinding[],
  onChange: (change: FeedChange) => void,
  onSubscribed?: () => void,
): () => void {
  let channel: RealtimeChannel | null = null;
  let left = false;

  const join = () => {
    if (left) return;
    try {
      let next = backendClient.channel(name);
      for (const binding of bindings) {
        next = next.on('postgres_changes' as never, { ...binding } as never, ((change: FeedChange) => onChange(change)) as never);
      }
      channel = next;
      subscribeWithSession(next, { onSubscribed });
    } catch (error) {
      console.error(`Failed to join channel ${name}:`, error);
    }
  };

  const pending = removals.get(name);
  if (pending) void pending.then(join);
  else join();

  return () => {
    left = true;
    if (!channel) return;
    const removal = backendClient.removeChannel(channel).catch((error: unknown) => {
      console.error(`Failed to leave channel ${name}:`, error);
    });
    removals.set(name, removal);
    void removal.then(() => {
      if (removals.get(name) === removal) removals.delete(name);
    });
    channel = null;
  };
}
