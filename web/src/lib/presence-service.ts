import type { RealtimeChannel } from '@supabase/supabase-js';
import { apiPut } from '@/lib/api-client';
import { replyData } from '@/lib/api-reply';
import { backendClient } from '@/lib/backend-client';
import { subscribeWithSession } from '@/lib/realtime-session';
import { PRESENCE_STATUSES, type PresenceStatus } from '@/lib/constants';
import { currentLabel } from '@/lib/host/core';
import { emitTo, listen, type UnlistenFn } from '@/lib/host/event';
import { getCurrentWindow } from '@/lib/host/window';

export const AUTO_AWAY_MS = 300_000;
export const ACTIVITY_THROTTLE_MS = 1000;
export const PRESENCE_CHANNEL = 'presence:online';
const ACTIVITY_EVENTS = ['mousemove', 'mousedown', 'keydown', 'wheel', 'touchstart'] as const;
/** Input in another window of the program, relayed to the main window's activity clock. */
export const USER_ACTIVITY_EVENT = 'user-activity';
/** The window that runs the program's one activity clock. */
export const CLOCK_WINDOW = 'main';

/**
 * What a window does for presence: the main window runs the status and the activity clock, toasts run
 * nothing, every other window joins the presence channel and hands its input to the main window's clock.
 */
export type PresenceRole = 'clock' | 'relay' | 'none';

export function presenceRoleFor(label: string): PresenceRole {
  if (label === CLOCK_WINDOW) return 'clock';
  if (label.startsWith('notification-')) return 'none';
  return 'relay';
}

/**
 * The status presence starts with. "offline" is what the server stores for a user whose program is not
 * connected (it sets it when the last connection closes), so a program starting with a remembered session
 * finds it there: starting means being online again. Every status the user chose is kept.
 */
export function statusAtStart(stored: string | null | undefined): PresenceStatus {
  if (!stored || stored === 'offline' || !isPresenceStatus(stored)) return 'online';
  return stored;
}

function isPresenceStatus(value: string): value is PresenceStatus {
  return PRESENCE_STATUSES.some((entry) => entry.value === value);
}

interface PresenceState {
  currentStatus: PresenceStatus;
  chosenStatus: PresenceStatus;
  isTracking: boolean;
  autoAwayTimer: ReturnType<typeof setTimeout> | null;
  presenceChannel: RealtimeChannel | null;
  presenceUserId: string | null;
  /** When the activity clock last counted input (ms since the epoch), and in which window. */
  lastActivityAt: number | null;
  lastActivityFrom: string | null;
}

const state: PresenceState = {
  currentStatus: 'online',
  chosenStatus: 'online',
  isTracking: false,
  autoAwayTimer: null,
  presenceChannel: null,
  presenceUserId: null,
  lastActivityAt: null,
  lastActivityFrom: null,
};

// Reflects the clock on the page's root element, for diagnostics of the running program.
function showClock(): void {
  if (typeof document === 'undefined') return;
  const data = document.documentElement.dataset;
  data.presenceStatus = state.isTracking ? state.currentStatus : '';
  data.activityAt = state.lastActivityAt === null ? '' : String(state.lastActivityAt);
  data.activityFrom = state.lastActivityFrom ?? '';
}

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
  const data = replyData(await apiPut('/api/users/presence', { presenceStatus: status }), 'Failed to update presence');
  state.currentStatus = status;
  if (!(status === 'away' && state.isTracking)) state.chosenStatus = status;
  retrackPresence();
  showClock();
  return data;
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

/** Input in the window (or relayed from another one): come back from auto-away and restart the clock. */
export function handleActivity(from: string = currentLabel()): void {
  state.lastActivityAt = Date.now();
  state.lastActivityFrom = from || null;
  showClock();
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

// Input relayed from another window counts like this window's own. It has a throttle of its own: the
// user's move from this window into a conversation would otherwise fall inside this window's last
// second, and the conversation's first burst of input (relayed once) would be dropped with it.
let relayedThrottledUntil = 0;
function onRelayedActivity(from: unknown): void {
  const label = typeof from === 'string' && from !== '' ? from : 'unknown';
  const now = Date.now();
  if (now < relayedThrottledUntil) return;
  relayedThrottledUntil = now + ACTIVITY_THROTTLE_MS;
  handleActivity(label);
}

let relayedListener: Promise<UnlistenFn | null> | null = null;
let relaying = false;

function addInputListeners(handler: () => void): void {
  for (const name of ACTIVITY_EVENTS) window.addEventListener(name, handler, { passive: true });
}

function removeInputListeners(handler: () => void): void {
  for (const name of ACTIVITY_EVENTS) window.removeEventListener(name, handler);
}

let relayedUntil = 0;
function relayActivityEvent(): void {
  const now = Date.now();
  if (now < relayedUntil) return;
  relayedUntil = now + ACTIVITY_THROTTLE_MS;
  emitTo(CLOCK_WINDOW, USER_ACTIVITY_EVENT, { from: currentLabel() }).catch((error: unknown) =>
    console.error('Failed to relay activity:', error),
  );
}

/** Hands this window's input to the main window's activity clock (at most once a second). */
export function startActivityRelay(): void {
  if (relaying) return;
  relaying = true;
  addInputListeners(relayActivityEvent);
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
  addInputListeners(onActivityEvent);
  relayedListener = listen<{ from?: unknown } | null>(USER_ACTIVITY_EVENT, (event) =>
    onRelayedActivity(event.payload?.from),
  ).catch((error: unknown) => {
    console.error('Failed to listen for activity in other windows:', error);
    return null;
  });
  armTimer();
  showClock();
  console.log('Activity tracking started');
}

/**
 * A page that tracks presence learns that the server holds "offline" for its user while it is signed in:
 * another session of the account signed out (two profiles of one account, two machines). The user is
 * still here, so this page's status is published again.
 */
export function reassertIfStoredOffline(stored: string | null | undefined): void {
  if (!state.isTracking || stored !== 'offline' || state.currentStatus === 'offline') return;
  updatePresence(state.currentStatus).catch((error: unknown) =>
    console.error('Failed to restore presence status:', error),
  );
}

/** Whether presence was started in this page and not stopped since. */
export function isPresenceRunning(): boolean {
  return state.isTracking || relaying || state.presenceChannel !== null;
}

/** Starts presence in this page for a signed-in user, as this window's role says. */
export function startPresence(userId: string, storedStatus: string | null | undefined, label = currentLabel()): void {
  const role = presenceRoleFor(label);
  if (role === 'none') return;
  const initial = statusAtStart(storedStatus);
  initPresenceChannel(userId).catch((error: unknown) => console.error('Failed to initialize presence channel:', error));
  initPresenceLifecycle().catch((error: unknown) => console.error('Failed to initialize presence lifecycle:', error));
  if (role === 'clock') {
    startActivityTracking(initial);
  } else {
    // The status belongs to the main window; this one only publishes it on the channel.
    state.currentStatus = initial;
    state.chosenStatus = initial;
    startActivityRelay();
  }
}

/**
 * Ends presence in this page at sign-out: no timer, no input listeners, the payload untracked and the
 * channel removed. The next sign-in starts it again.
 */
export async function stopPresence(): Promise<void> {
  clearTimer();
  removeInputListeners(onActivityEvent);
  removeInputListeners(relayActivityEvent);
  relaying = false;
  state.isTracking = false;
  const unlisten = relayedListener;
  relayedListener = null;
  const channel = state.presenceChannel;
  state.presenceChannel = null;
  state.presenceUserId = null;
  state.currentStatus = 'online';
  state.chosenStatus = 'online';
  state.lastActivityAt = null;
  state.lastActivityFrom = null;
  showClock();
  (await unlisten)?.();
  if (!channel) return;
  try {
    await channel.untrack();
  } catch (error) {
    console.error('Failed to untrack presence:', error);
  }
  try {
    await backendClient.removeChannel(channel);
  } catch (error) {
    console.error('Failed to remove presence channel:', error);
  }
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
    });
  subscribeWithSession(channel, {
    onSubscribed: () => {
      if (state.presenceChannel !== channel) return;
      channel.track(trackPayload()).catch((error: unknown) => console.error('Failed to track presence:', error));
      console.log('Presence channel subscribed and tracking');
    },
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
