import type { RealtimeChannel } from '@supabase/supabase-js';
import { apiPut } from '@/lib/api-client';
import { backendClient } from '@/lib/backend-client';
import type { PresenceStatus } from '@/lib/constants';
import { getCurrentWindow } from '@/lib/host/window';

export const AUTO_AWAY_MS = 300_000;
export const ACTIVITY_THROTTLE_MS = 1000;
export const PRESENCE_CHANNEL = 'presence:online';
const ACTIVITY_EVENTS = ['mousemove', 'mousedown', 'keydown', 'wheel', 'touchstart'] as const;

interface PresenceState {
  currentStatus: PresenceStatus;
  chosenStatus: PresenceStatus;
  isTracking: boolean;
  autoAwayTimer: ReturnType<typeof setTimeout> | null;
  presenceChannel: RealtimeChannel | null;
  presenceUserId: string | null;
}

const state: PresenceState = {
  currentStatus: 'online',
  chosenStatus: 'online',
  isTracking: false,
  autoAwayTimer: null,
  presenceChannel: null,
  presenceUserId: null,
};

/** A copy of the module's state (for views and tests). */
export function getPresenceState(): Readonly<Omit<PresenceState, 'autoAwayTimer'>> & { hasTimer: boolean } {
  const { autoAwayTimer, ...rest } = state;
  return { ...rest, hasTimer: autoAwayTimer !== null };
}

function trackPayload() {
  return { status: state.currentStatus, userId: state.presenceUserId, online_at: new Date().toISOString() };
}

/** Tracks the payload again with the current status. */
export function retrackPresence(): void {
  if (!state.presenceChannel || !state.presenceUserId) return;
  state.presenceChannel.track(trackPayload()).catch((error: unknown) => {
    console.error('Failed to track presence:', error);
  });
}

/** Stores the status at the server; on success the page's status follows it. */
export async function updatePresence(status: PresenceStatus): Promise<unknown> {
  const result = await apiPut('/api/users/presence', { presenceStatus: status });
  if (!result.success || !result.data) throw new Error(result.error || 'Failed to update presence');
  state.currentStatus = status;
  if (!(status === 'away' && state.isTracking)) state.chosenStatus = status;
  retrackPresence();
  return result.data;
}

function clearTimer(): void {
  if (state.autoAwayTimer !== null) {
    clearTimeout(state.autoAwayTimer);
    state.autoAwayTimer = null;
  }
}

function armTimer(): void {
  clearTimer();
  state.autoAwayTimer = setTimeout(goAutoAway, AUTO_AWAY_MS);
}

/** The auto-away timer's action. */
export function goAutoAway(): void {
  state.autoAwayTimer = null;
  if (state.currentStatus === 'online' || state.currentStatus === 'busy') {
    updatePresence('away').catch((error: unknown) => console.error('Failed to set auto-away status:', error));
  }
}

/** Input in the window: come back from auto-away and start the inactivity clock again. */
export function handleActivity(): void {
  if (state.currentStatus === 'away' && state.chosenStatus !== 'away') {
    updatePresence(state.chosenStatus).catch((error: unknown) =>
      console.error('Failed to update presence on activity:', error),
    );
  }
  armTimer();
}

// Leading-edge throttle: the first event runs, the ones in the next second are dropped.
let throttledUntil = 0;
function onActivityEvent(): void {
  const now = Date.now();
  if (now < throttledUntil) return;
  throttledUntil = now + ACTIVITY_THROTTLE_MS;
  handleActivity();
}

/** The user's choice of status. */
export async function setPresenceStatus(status: PresenceStatus): Promise<unknown> {
  state.chosenStatus = status;
  if (status === 'away' || status === 'appear_offline' || status === 'offline') clearTimer();
  else if (state.isTracking) armTimer();
  return updatePresence(status);
}

/** Sends the initial status and starts watching this window's input. */
export function startActivityTracking(initial: PresenceStatus = 'online'): void {
  updatePresence(initial).catch((error: unknown) => console.error('Failed to set initial presence status:', error));
  if (state.isTracking) {
    console.warn('Activity tracking is already enabled');
    return;
  }
  state.isTracking = true;
  state.currentStatus = initial;
  state.chosenStatus = initial;
  for (const name of ACTIVITY_EVENTS) window.addEventListener(name, onActivityEvent, { passive: true });
  armTimer();
  console.log('Activity tracking started');
}

/** Joins the "presence:online" channel under the user's id. */
export async function initPresenceChannel(userId: string): Promise<void> {
  if (state.presenceChannel) {
    console.log('Cleaning up stale presence channel before reinitializing');
    const stale = state.presenceChannel;
    state.presenceChannel = null;
    try {
      await stale.untrack();
    } catch (error) {
      console.error('Failed to untrack stale presence:', error);
    }
    await backendClient.removeChannel(stale);
  }
  state.presenceUserId = userId;
  const channel = backendClient.channel(PRESENCE_CHANNEL, { config: { presence: { key: userId } } });
  state.presenceChannel = channel;
  channel
    .on('presence', { event: 'sync' }, () => {
      console.log('Presence sync:', channel.presenceState());
    })
    .on('presence', { event: 'join' }, ({ key, newPresences }) => {
      console.log('User joined:', key, newPresences);
    })
    .on('presence', { event: 'leave' }, ({ key, leftPresences }) => {
      console.log('User left:', key, leftPresences);
    })
    .subscribe((status) => {
      if (status === 'SUBSCRIBED' && state.presenceChannel === channel) {
        channel.track(trackPayload()).catch((error: unknown) => console.error('Failed to track presence:', error));
        console.log('Presence channel subscribed and tracking');
      }
    });
}

/** Presence at close is the backend's business; nothing is registered here. */
export async function initPresenceLifecycle(): Promise<void> {
  let label = 'unknown';
  try {
    label = getCurrentWindow().label;
  } catch {
    // outside the host
  }
  console.log(`initPresenceLifecycle called for window: ${label} - no handlers registered (handled by backend)`);
}
