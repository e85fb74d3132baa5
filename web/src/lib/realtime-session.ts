import type { RealtimeChannel } from '@supabase/supabase-js';
import { backendClient } from '@/lib/backend-client';
import { readSession } from '@/lib/session-read';

export type SubscribeStatus = 'SUBSCRIBED' | 'TIMED_OUT' | 'CLOSED' | 'CHANNEL_ERROR';

/**
 * Resolves once this page's realtime client carries the session's access token, waiting for a session
 * when there is none yet (a sign-in hands its tokens over without waiting). A channel joined before that
 * would be joined without the user and refused.
 */
export async function realtimeAuthorized(): Promise<void> {
  // Reading the session waits for a hand-over in progress.
  let token = (await readSession())?.access_token;
  if (!token) {
    token = await new Promise<string>((resolve) => {
      const { data: listener } = backendClient.auth.onAuthStateChange((_event, session) => {
        if (!session?.access_token) return;
        // The callback may run before onAuthStateChange has returned.
        queueMicrotask(() => listener.subscription.unsubscribe());
        resolve(session.access_token);
      });
    });
  }
  await backendClient.realtime.setAuth(token);
}

// A channel removed from the client while it waited for the session is not joined any more.
function stillWanted(channel: RealtimeChannel): boolean {
  const channels = typeof backendClient.getChannels === 'function' ? backendClient.getChannels() : null;
  return channels === null || channels.includes(channel);
}

/**
 * Subscribes `channel` once the session's token is in the realtime client, unless the channel has been
 * removed from the client by then. `onStatus` hears every status of the subscription; `onSubscribed` runs
 * at each (re)join, so that a feed can fetch what changed while it was not joined.
 */
export function subscribeWithSession(
  channel: RealtimeChannel,
  {
    onStatus,
    onSubscribed,
  }: { onStatus?: (status: SubscribeStatus, error?: Error) => void; onSubscribed?: () => void } = {},
): void {
  const subscribe = () => {
    if (!stillWanted(channel)) return;
    channel.subscribe((status, error) => {
      onStatus?.(status as SubscribeStatus, error);
      if (status === 'SUBSCRIBED') onSubscribed?.();
    });
  };
  realtimeAuthorized().then(subscribe, (error: unknown) => {
    // Without an answer about the session, join as before and let the client retry.
    console.error('Failed to read the session for realtime:', error);
    subscribe();
  });
}
