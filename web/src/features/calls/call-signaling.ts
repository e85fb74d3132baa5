import { useEffect, useRef } from 'react';
import type { RealtimeChannel } from '@supabase/supabase-js';
import { create } from 'zustand';
import { useCurrentUser } from '@/lib/auth-hooks';
import { backendClient } from '@/lib/backend-client';
import { subscribeWithSession } from '@/lib/realtime-session';
import { sendSignal } from '@/features/calls/calls-api';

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
 * The incoming call that rings in this window. Its signalling channel is joined while it rings, so that
 * once the user accepts, the caller's offer finds the window listening without a join of its own.
 */
export const useRingingCall = create<{ callId: string | null }>(() => ({ callId: null }));

/** Keeps `callId` as the window's ringing call while `ringing` holds. */
export function useJoinWhileRinging(callId: string, ringing: boolean) {
  useEffect(() => {
    if (!ringing) return undefined;
    useRingingCall.setState({ callId });
    return () => {
      if (useRingingCall.getState().callId === callId) useRingingCall.setState({ callId: null });
    };
  }, [callId, ringing]);
}

// The signalling channels this window has joined, by call id: signals of those calls go over them.
const joinedChannels = new Map<string, RealtimeChannel>();

export function isSignalChannelJoined(callId: string): boolean {
  return joinedChannels.has(callId);
}

/**
 * Sends one signal to the other party of the call: straight over the call's signalling channel once this
 * window has joined it (the server checks and relays it as it does the signal request), else through the
 * signal request of the backend server. Rejects when the signal did not go out.
 */
export async function relaySignal(callId: string, fromUserId: string | undefined, data: unknown, targetUserId: string | undefined): Promise<void> {
  const channel = joinedChannels.get(callId);
  if (!channel) {
    await sendSignal(callId, 'signal', data, targetUserId);
    return;
  }
  const outcome = await channel.send({ type: 'broadcast', event: 'signal', payload: { fromUserId, targetUserId, data } });
  if (outcome !== 'ok') throw new Error(`Signal not relayed (${outcome})`);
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
    // The server answers every signal sent over the channel, so that a refused one is known.
    const channel = backendClient
      .channel(`call-signaling:${callId}`, { config: { broadcast: { ack: true, self: false } } })
      .on('broadcast', { event: 'signal' }, (message: { payload?: SignalMessage }) => {
        const payload = message.payload ?? {};
        if (!isSignalForUser(payload, userId)) {
          console.log('Ignoring signaling event not meant for this user');
          return;
        }
        handler.current(payload.data, payload.fromUserId);
      });
    const forget = () => {
      if (joinedChannels.get(callId) === channel) joinedChannels.delete(callId);
    };
    subscribeWithSession(channel, {
      onStatus: (status, error) => {
        if (status === 'SUBSCRIBED') {
          console.log(`Subscribed to call signal channel for call ${callId}`);
          joinedChannels.set(callId, channel);
          return;
        }
        forget();
        if (status === 'CHANNEL_ERROR') console.error('Call signal channel error:', error);
        else if (status === 'TIMED_OUT') console.error('Call signal channel subscription timed out');
      },
      onSubscribed: () => joined.current?.(),
    });
    return () => {
      forget();
      backendClient.removeChannel(channel).catch((error: unknown) => console.error('Error unsubscribing from call signal channel:', error));
    };
  }, [callId, userId]);
}
