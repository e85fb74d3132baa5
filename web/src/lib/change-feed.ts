// The one way a window follows changes of table rows. A change made while a feed is still joining is
// never delivered to it, so every feed says what it fetches once it has joined.
import type { RealtimeChannel } from '@supabase/supabase-js';
import { backendClient } from '@/lib/backend-client';
import { subscribeWithSession } from '@/lib/realtime-session';

type Row = Record<string, unknown>;

/** One change of a table row, as the feeds hand it on. */
export interface ChangeEvent {
  eventType: 'INSERT' | 'UPDATE' | 'DELETE' | string;
  new: Row | null;
  old: Row | null;
}

export interface ChangeBinding {
  event: 'INSERT' | 'UPDATE' | 'DELETE' | '*';
  table: string;
  filter?: string;
  /** Always "public"; the default. */
  schema?: 'public';
}

const rowOrNull = (value: unknown): Row | null =>
  value && typeof value === 'object' && !Array.isArray(value) ? (value as Row) : null;

// The hosted client hands out the existing channel of a name while that channel is still leaving, and a left
// channel cannot be joined again. A feed of a name whose previous channel is being removed (a remount, another
// account in the window) therefore joins only once that removal is over.
const removals = new Map<string, Promise<unknown>>();

/**
 * Joins the channel `name` with one change feed per binding, once the session is in the realtime client,
 * and hands each change to `onChange`. `onJoined` runs at each (re)join: it fetches what the feed stands for,
 * since anything that changed before the join (or while the feed was away) is not delivered. Returns the
 * function that leaves the channel.
 */
export function joinChangeFeed(
  name: string,
  bindings: ChangeBinding[],
  onChange: (change: ChangeEvent) => void,
  onJoined: () => void,
): () => void {
  let channel: RealtimeChannel | null = null;
  let left = false;

  const join = () => {
    if (left) return;
    try {
      let next = backendClient.channel(name);
      for (const { schema = 'public', ...binding } of bindings) {
        next = next.on(
          'postgres_changes' as never,
          { ...binding, schema } as never,
          ((payload: { eventType?: unknown; new?: unknown; old?: unknown }) => {
            onChange({ eventType: String(payload?.eventType ?? ''), new: rowOrNull(payload?.new), old: rowOrNull(payload?.old) });
          }) as never,
        );
      }
      channel = next;
      subscribeWithSession(next, {
        onSubscribed: () => {
          if (left) return;
          try {
            onJoined();
          } catch (error) {
            console.error(`Failed to refresh after joining channel ${name}:`, error);
          }
        },
      });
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
    const leaving = channel;
    const removal = new Promise((resolve) => resolve(backendClient.removeChannel(leaving))).catch((error: unknown) => {
      console.error(`Failed to leave channel ${name}:`, error);
    });
    removals.set(name, removal);
    void removal.then(() => {
      if (removals.get(name) === removal) removals.delete(name);
    });
    channel = null;
  };
}
