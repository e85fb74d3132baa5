import { useEffect, useRef } from 'react';
import { useCurrentUser } from '@/lib/auth-hooks';
import { backendClient } from '@/lib/backend-client';
import { subscribeWithSession } from '@/lib/realtime-session';

export interface SignalMessage {
  fromUserId?: string;
  targetUserId?: string | null;
  data?: unknown;
}

/** Whether a signal message is for `userId`: addressed to that user, or to nobody. */
export function isSignalForUser(message: SignalMessage, userId: string): boolean {
  return !message.targetUserId || message.targetUserId === userId;
}

/**
 * Subscribes to the call's signalling channel while the call id and the current user are known, and hands the
 * `data` of every signal meant for this user to `onSignal`. `onSubscribed` runs at each (re)join.
 */
export function useCallSignaling(
  callId: string | undefined | null,
  onSignal: (data: unknown, fromUserId: string | undefined) => void,
  onSubscribed?: () => void,
) {
  const { data: user } = useCurrentUser();
  const userId = user?.id;
  const handler = useRef(onSignal);
  handler.current = onSignal;
  const joined = useRef(onSubscribed);
  joined.current = onSubscribed;

  useEffect(() => {
    if (!callId || !userId) return undefined;
    const channel = backendClient
      .channel(`call-signaling:${callId}`)
      .on('broadcast', { event: 'signal' }, (message: { payload?: SignalMessage }) => {
        const payload = message.payload ?? {};
        if (!isSignalForUser(payload, userId)) {
          console.log('Ignoring signaling event not meant for this user');
          return;
        }
        handler.current(payload.data, payload.fromUserId);
      });
    subscribeWithSession(channel, {
      onStatus: (status, error) => {
        if (status === 'SUBSCRIBED') console.log(`Subscribed to call signal channel for call ${callId}`);
        else if (status === 'CHANNEL_ERROR') console.error('Call signal channel error:', error);
        else if (status === 'TIMED_OUT') console.error('Call signal channel subscription timed out');
      },
      onSubscribed: () => joined.current?.(),
    });
    return () => {
      backendClient.removeChannel(channel).catch((error: unknown) => console.error('Error unsubscribing from call signal channel:', error));
    };
  }, [callId, userId]);
}
