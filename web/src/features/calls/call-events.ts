import { useEffect } from 'react';
import { useCurrentUser } from '@/lib/auth-hooks';
import { backendClient } from '@/lib/backend-client';
import { subscribeWithSession } from '@/lib/realtime-session';
import { WINDOW_EVENTS } from '@/lib/constants';
import { emit } from '@/lib/host/event';
import { soundManager } from '@/features/sounds';

/** A call event as the realtime client delivers it and the "CALL_EVENTS" relay carries it. */
export interface CallEventMessage {
  type?: string;
  event: string;
  payload?: CallEventPayload;
}

export interface CallEventPayload {
  callId?: string;
  conversationId?: string;
  initiatorId?: string;
  answeredBy?: string;
  declinedBy?: string;
  endedBy?: string;
  callType?: string;
  [field: string]: unknown;
}

export const RING_SOUND = 'video_call';
export const RING_INTERVAL_MS = 7000;
const STOPS_RINGING = new Set(['call_answered', 'call_declined', 'call_missed', 'call_ended', 'call_failed']);

export interface Ringer {
  startLooping: (soundType: string, intervalMs: number) => void;
  stopLooping: () => void;
}

/**
 * The main window's ring: one at a time over every ringing call. It rings while any call it heard ring has
 * not ended (an event without a call id ends them all), and a ring that starts within the interval of the
 * previous ring's start waits out the rest of that interval first, so that calls started and ended over and
 * over (a flood, or a caller's quick retries) ring once per interval, not once each.
 */
export function createRing(ringer: Ringer, now: () => number = () => Date.now()) {
  const ringing = new Set<string>();
  let lastStart = Number.NEGATIVE_INFINITY;
  let pending: ReturnType<typeof setTimeout> | null = null;
  const begin = () => {
    pending = null;
    lastStart = now();
    try {
      ringer.startLooping(RING_SOUND, RING_INTERVAL_MS);
    } catch (error) {
      console.error('Failed to start ringing loop:', error);
    }
  };
  return {
    ring(callId: string | undefined): void {
      ringing.add(callId ?? '');
      if (pending !== null) return; // the ring already waiting stands for this call too
      const wait = lastStart + RING_INTERVAL_MS - now();
      if (wait <= 0) begin();
      else pending = setTimeout(begin, wait);
    },
    stop(callId: string | undefined): void {
      if (callId === undefined) ringing.clear();
      else ringing.delete(callId);
      if (ringing.size > 0) return;
      if (pending !== null) clearTimeout(pending);
      pending = null;
      ringer.stopLooping();
    },
  };
}

const rings = new WeakMap<Ringer, ReturnType<typeof createRing>>();
const ringOf = (ringer: Ringer) => {
  let ring = rings.get(ringer);
  if (!ring) rings.set(ringer, (ring = createRing(ringer)));
  return ring;
};

/** The main window's handling of one call event: ring or stop ringing, then relay it to every window. */
export function relayCallEvent(message: CallEventMessage, ringer: Ringer = soundManager, relay = emit): Promise<void> {
  const callId = typeof message.payload?.callId === 'string' ? message.payload.callId : undefined;
  if (message.event === 'call_ringing') ringOf(ringer).ring(callId);
  else if (STOPS_RINGING.has(message.event)) ringOf(ringer).stop(callId);
  return relay(WINDOW_EVENTS.CALL_EVENTS, message).catch((error: unknown) => console.error('Failed to relay call event:', error));
}

/** The main window's call-event listener: rings for incoming calls and relays every call event. */
export function useCallEvents(): void {
  const { data: user } = useCurrentUser();
  const userId = user?.id;
  useEffect(() => {
    if (!userId) {
      console.log('User not authenticated, skipping broadcast listener setup');
      return undefined;
    }
    const channel = backendClient
      .channel(`call-events:${userId}`)
      .on('broadcast', { event: '*' }, (message: CallEventMessage) => {
        void relayCallEvent(message);
      });
    subscribeWithSession(channel, {
      onStatus: (status, error) => {
        if (status === 'CHANNEL_ERROR') console.error('Call events channel error:', error);
        else if (status === 'TIMED_OUT') console.error('Call events channel subscription timed out');
      },
    });
    return () => {
      backendClient.removeChannel(channel).catch((error: unknown) => console.error('Error unsubscribing from call broadcast channel:', error));
    };
  }, [userId]);
}

/** Mounts the call-event listener. */
export function CallEventsListener() {
  useCallEvents();
  return null;
}
