import { useCallback, useEffect, useState } from 'react';
import type { RealtimeChannel } from '@supabase/supabase-js';
import { backendClient } from '@/lib/backend-client';
import { subscribeWithSession } from '@/lib/realtime-session';
import { useCurrentUser } from '@/lib/auth-hooks';

/** What each member of a typing channel tracks, and how a typing user is reported. */
export interface TypingUser {
  userId: string;
  isTyping: boolean;
  lastTypingAt: number;
}

export type PresenceState = Record<string, ReadonlyArray<Partial<TypingUser>>>;

export const TYPING_TIMEOUT = 3000;

const channelName = (conversationId: string) => `conversation:${conversationId}`;

/** The members other than `ownUserId` whose first tracked report says they are typing, in key order. */
export function extractTypingUsers(state: PresenceState, ownUserId: string): TypingUser[] {
  const users: TypingUser[] = [];
  for (const key of Object.keys(state)) {
    const first = state[key]?.[0];
    if (!first || first.userId === ownUserId || first.isTyping !== true) continue;
    users.push({ userId: String(first.userId ?? key), isTyping: true, lastTypingAt: Number(first.lastTypingAt ?? 0) });
  }
  return users;
}

/** Typing presence per conversation: one channel per conversation, one end-of-typing timer per conversation and user. */
export class TypingService {
  readonly channels = new Map<string, RealtimeChannel>();
  readonly typingTimeouts = new Map<string, ReturnType<typeof setTimeout>>();

  subscribeToTyping(conversationId: string, userId: string, callback: (users: TypingUser[]) => void): () => void {
    const name = channelName(conversationId);
    if (!this.channels.has(name)) {
      const channel = backendClient.channel(name, { config: { presence: { key: userId } } });
      channel
        .on('presence', { event: 'sync' }, () => {
          callback(extractTypingUsers(channel.presenceState() as PresenceState, userId));
        })
        .on('presence', { event: 'join' }, ({ key, newPresences }) => {
          console.log('User joined:', key, newPresences);
        })
        .on('presence', { event: 'leave' }, ({ key, leftPresences }) => {
          console.log('User left:', key, leftPresences);
        });
      subscribeWithSession(channel, {
        onSubscribed: () => void channel.track({ userId, isTyping: false, lastTypingAt: Date.now() }),
      });
      this.channels.set(name, channel);
    }
    return () => this.unsubscribeFromTyping(conversationId);
  }

  async setTyping(conversationId: string, userId: string, isTyping: boolean): Promise<void> {
    const channel = this.channels.get(channelName(conversationId));
    if (!channel) {
      console.warn('Channel not found for conversation:', conversationId);
      return;
    }
    const timerKey = `${conversationId}:${userId}`;
    if (isTyping) {
      const pending = this.typingTimeouts.get(timerKey);
      if (pending !== undefined) clearTimeout(pending);
      this.typingTimeouts.set(
        timerKey,
        setTimeout(() => {
          this.typingTimeouts.delete(timerKey);
          void this.setTyping(conversationId, userId, false);
        }, TYPING_TIMEOUT),
      );
    }
    await channel.track({ userId, isTyping, lastTypingAt: Date.now() });
  }

  unsubscribeFromTyping(conversationId: string): void {
    const name = channelName(conversationId);
    const channel = this.channels.get(name);
    if (channel) {
      void backendClient.removeChannel(channel);
      this.channels.delete(name);
    }
    const prefix = `${conversationId}:`;
    for (const [key, timer] of this.typingTimeouts) {
      if (key.startsWith(prefix)) {
        clearTimeout(timer);
        this.typingTimeouts.delete(key);
      }
    }
  }
}

/** This window's typing service. */
export const typingService = new TypingService();

/** The conversation's typing users and the function that reports the own typing flag. */
export function useTyping(conversationId: string | null | undefined) {
  const { data: currentUser } = useCurrentUser();
  const userId = currentUser?.id ?? '';
  const [typingUsers, setTypingUsers] = useState<TypingUser[]>([]);

  useEffect(() => {
    setTypingUsers([]);
    if (!conversationId || !userId) return undefined;
    return typingService.subscribeToTyping(conversationId, userId, setTypingUsers);
  }, [conversationId, userId]);

  const setTyping = useCallback(
    async (isTyping: boolean) => {
      if (!conversationId || !userId) return;
      await typingService.setTyping(conversationId, userId, isTyping);
    },
    [conversationId, userId],
  );

  return { typingUsers, setTyping };
}
