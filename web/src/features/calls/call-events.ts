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

/** The main window's handling of one call event: ring or stop ringing, then relay it to every window. */
export function relayCallEvent(message: CallEventMessage, ringer: Ringer = soundManager, relay = emit): Promise<void> {
  if (message.event === 'call_ringing') {
    try {
      ringer.startLooping(RING_SOUND, RING_INTERVAL_MS);
    } catch (error) {
      console.error('Failed to start ringing loop:', error);
    }
  } else if (STOPS_RINGING.has(message.event)) {
    ringer.stopLooping();
  }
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
