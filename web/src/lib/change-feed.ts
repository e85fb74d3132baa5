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

// The window's order of feed joins and reads of the data they stand for: a read that began after a feed
// had joined saw every change that the feed did not deliver.
let ticks = 0;

/** The next point in the window's order of joins and reads. */
export function nextTick(): number {
  ticks += 1;
  return ticks;
}

/** How long a read waits for the feeds that will tell it of later changes, before it reads anyway. */
export const FEED_JOIN_WAIT_MS = 1500;

interface FeedState {
  joined: boolean;
  /** Called once when the feed has joined or has been left. */
  waiting: Set<() => void>;
}

// The feeds of this window that are joining or joined, by channel name.
const feeds = new Map<string, FeedState>();

function settle(state: FeedState): void {
  const waiting = [...state.waiting];
  state.waiting.clear();
  for (const wake of waiting) wake();
}

/**
 * Resolves once every feed of `names` that this window is joining has joined (or has been left), or after
 * `waitMs`. A name that the window has no feed of is not waited for. Feeds mounted beside the caller in the
 * same render have registered by the time this looks.
 */
export async function feedsJoined(names: readonly string[], waitMs: number = FEED_JOIN_WAIT_MS): Promise<void> {
  await Promise.resolve();
  const joining = names.map((name) => feeds.get(name)).filter((state): state is FeedState => !!state && !state.joined);
  if (joining.length === 0) return;
  await new Promise<void>((resolve) => {
    let left = joining.length;
    const wakes: Array<[FeedState, () => void]> = [];
    const done = () => {
      clearTimeout(timer);
      for (const [state, wake] of wakes) state.waiting.delete(wake);
      resolve();
    };
    const timer = setTimeout(done, waitMs);
    for (const state of joining) {
      const wake = () => {
        left -= 1;
        if (left === 0) done();
      };
      wakes.push([state, wake]);
      state.waiting.add(wake);
    }
  });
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
 * since anything that changed before the join (or while the feed was away) is not delivered; it is given
 * the join's point in the window's order (`nextTick`), so that a read begun after it need not be repeated.
 * Returns the function that leaves the channel.
 */
export function joinChangeFeed(
  name: string,
  bindings: ChangeBinding[],
  onChange: (change: ChangeEvent) => void,
  onJoined: (joinedAt: number) => void,
): () => void {
  let channel: RealtimeChannel | null = null;
  let left = false;
  const state: FeedState = { joined: false, waiting: new Set() };
  feeds.set(name, state);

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
          const joinedAt = nextTick();
          state.joined = true;
          settle(state);
          try {
            onJoined(joinedAt);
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
    if (feeds.get(name) === state) feeds.delete(name);
    settle(state);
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
