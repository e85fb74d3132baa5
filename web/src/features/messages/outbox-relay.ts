// The main window sends what the signed-in user's conversation windows left in the outbox: a message typed
// while the server was away, whose window was closed (or the program quit) before it could leave. It takes a
// conversation's sending turn only while no conversation window has it (an open window sends its own), sends
// the kept messages in their order, and gives the turn back. Without an answer it tries again a little later,
// and at once when the connection is back.
import { useEffect } from 'react';
import { useCurrentUser } from '@/lib/auth-hooks';
import { subscribeConnection } from '@/lib/connection-state';
import { sendMessage } from '@/features/messages/message-hooks';
import {
  canTakeTurns,
  changedEntry,
  conversationsWaiting,
  forgetOutgoing,
  isKept,
  keptMessages,
  storeOutgoing,
  toInput,
  withSendingTurn,
} from '@/features/messages/outbox';
import { RETRY_DELAYS_MS } from '@/features/messages/send-queue';

type Send = typeof sendMessage;

/** Sends the kept messages of `userId` as their turns come; answers the function that stops it. */
export function startOutboxRelay(userId: string, send: Send = sendMessage, retryDelays: readonly number[] = RETRY_DELAYS_MS): () => void {
  // Without turns a window and this relay could send one message at the same time: each window sends its own.
  if (!userId || !canTakeTurns()) return () => undefined;
  const ending = new AbortController();
  const taking = new Set<string>();
  const retries = new Map<string, { timer: ReturnType<typeof setTimeout> | null; count: number }>();
  let stopped = false;

  // Sends the conversation's kept messages in order; false when one got no answer (it and the rest wait).
  async function deliver(conversationId: string): Promise<boolean> {
    for (const entry of keptMessages(userId, conversationId)) {
      if (stopped) return true;
      // Refused ones wait for the user's "Send again"; one that is gone was stored meanwhile.
      if (entry.refused !== undefined || !isKept(entry)) continue;
      const result = await send(toInput(entry), userId);
      if (result.success && result.message) forgetOutgoing(entry);
      else if (!result.success && result.status === undefined) return false;
      else storeOutgoing({ ...entry, refused: (!result.success && result.error) || 'Failed to send message' });
    }
    return true;
  }

  function take(conversationId: string): void {
    if (stopped || taking.has(conversationId)) return;
    taking.add(conversationId);
    const retry = retries.get(conversationId);
    if (retry?.timer) clearTimeout(retry.timer);
    let answered = true;
    void withSendingTurn(
      userId,
      conversationId,
      async () => {
        answered = await deliver(conversationId);
      },
      ending.signal,
    ).then(() => {
      taking.delete(conversationId);
      if (stopped) return;
      if (answered) {
        retries.delete(conversationId);
        return;
      }
      const count = retry?.count ?? 0;
      const delay = retryDelays[Math.min(count, retryDelays.length - 1)] ?? 5000;
      retries.set(conversationId, { count: count + 1, timer: setTimeout(() => take(conversationId), delay) });
    });
  }

  const takeAll = () => {
    for (const conversationId of conversationsWaiting(userId)) take(conversationId);
  };
  // A message kept by a window now: its turn is asked for, and comes when that window closes.
  const onStorage = (event: StorageEvent) => {
    const change = changedEntry(event, userId);
    if (change && !change.removed && change.entry && change.entry.refused === undefined) take(change.conversationId);
  };
  const onBack = () => {
    for (const [conversationId, retry] of retries) {
      if (retry.timer) clearTimeout(retry.timer);
      retries.set(conversationId, { count: 0, timer: null });
      take(conversationId);
    }
  };
  window.addEventListener('storage', onStorage);
  window.addEventListener('online', onBack);
  const unsubscribe = subscribeConnection((status) => {
    if (status === 'connected') onBack();
  });
  takeAll();

  return () => {
    stopped = true;
    ending.abort();
    for (const retry of retries.values()) if (retry.timer) clearTimeout(retry.timer);
    retries.clear();
    window.removeEventListener('storage', onStorage);
    window.removeEventListener('online', onBack);
    unsubscribe();
  };
}

/** The main window's relay of the signed-in user's kept messages. */
export function OutboxRelay(): null {
  const { data: currentUser } = useCurrentUser();
  const userId = currentUser?.id ?? '';
  useEffect(() => (userId ? startOutboxRelay(userId) : undefined), [userId]);
  return null;
}
