import { useEffect, useRef } from 'react';
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useCurrentUser } from '@/lib/auth-hooks';
import { WINDOW_EVENTS } from '@/lib/constants';
import { emit } from '@/lib/host/event';
import { Window } from '@/lib/host/window';
import {
  conversationMessagesKey,
  isNudge,
  oneOnOneKeyPrefix,
  rowToMessage,
  type Message,
  type MessageUser,
} from '@/features/messages/message-hooks';
import { subscribeChanges, type ChangeEvent } from '@/features/messages/realtime';
import { playMessageSound, playNudgeSound } from '@/features/messages/sounds';
import { openNotificationWindow } from '@/features/messages/toast';
import { refreshQueries } from '@/lib/query-refresh';

type Row = Record<string, unknown>;

// Read marks arrive as one UPDATE per message, thousands at once when a long conversation is read: they
// refresh the history once they settle (and at least once a second while they keep coming), not once each.
const SETTLE_MS = 150;
const MAX_WAIT_MS = 1000;
interface PendingRefresh {
  timer: ReturnType<typeof setTimeout>;
  first: number;
}
const pendingRefreshes = new WeakMap<QueryClient, Map<string, PendingRefresh>>();

function refreshHistory(queryClient: QueryClient, conversationId: string): void {
  cancelHistoryRefresh(queryClient, conversationId);
  void refreshQueries(queryClient, { queryKey: conversationMessagesKey(conversationId) });
}

function refreshHistorySoon(queryClient: QueryClient, conversationId: string): void {
  let byId = pendingRefreshes.get(queryClient);
  if (!byId) pendingRefreshes.set(queryClient, (byId = new Map()));
  const now = Date.now();
  const pending = byId.get(conversationId);
  if (pending && now - pending.first >= MAX_WAIT_MS) return; // due soon anyway
  if (pending) clearTimeout(pending.timer);
  const first = pending?.first ?? now;
  const wait = Math.min(SETTLE_MS, first + MAX_WAIT_MS - now);
  byId.set(conversationId, { first, timer: setTimeout(() => refreshHistory(queryClient, conversationId), wait) });
}

function cancelHistoryRefresh(queryClient: QueryClient, conversationId: string): void {
  const byId = pendingRefreshes.get(queryClient);
  const pending = byId?.get(conversationId);
  if (!pending) return;
  clearTimeout(pending.timer);
  byId!.delete(conversationId);
}

/**
 * The conversation's change feed: every change of one of its messages refreshes the history (a new row at
 * once, changed rows together once a burst settles); a new row is first handed to `onInsert` as a message
 * record.
 */
export function useConversationMessages(
  conversationId: string | null | undefined,
  onInsert?: (message: Message, row: Row) => void,
) {
  const queryClient = useQueryClient();
  const onInsertRef = useRef(onInsert);
  onInsertRef.current = onInsert;

  useEffect(() => {
    if (!conversationId) return undefined;
    const leave = subscribeChanges(
      `conversation-messages-${conversationId}`,
      [{ event: '*', table: 'messages', filter: `conversation_id=eq.${conversationId}` }],
      (change) => handleConversationChange(queryClient, conversationId, change, onInsertRef.current),
      () => void refreshQueries(queryClient, { queryKey: conversationMessagesKey(conversationId) }),
    );
    return () => {
      leave();
      cancelHistoryRefresh(queryClient, conversationId);
    };
  }, [queryClient, conversationId]);
}

export function handleConversationChange(
  queryClient: QueryClient,
  conversationId: string,
  change: ChangeEvent,
  onInsert?: (message: Message, row: Row) => void,
): void {
  if (change.eventType === 'INSERT' && change.new && onInsert) {
    try {
      onInsert(rowToMessage(change.new), change.new);
    } catch (error) {
      console.error('Failed to handle new message:', error);
    }
  }
  if (change.eventType === 'INSERT') refreshHistory(queryClient, conversationId);
  else refreshHistorySoon(queryClient, conversationId);
}

/** Keeps the other participants' presence and names current: their profile updates resolve the conversation again. */
export function useParticipantsRefresh(participants: ReadonlyArray<{ id: string }>, conversationId: string | null | undefined) {
  const queryClient = useQueryClient();
  const ids = participants.map((p) => p.id).sort().join(',');

  useEffect(() => {
    if (!conversationId || ids === '') return undefined;
    const watched = new Set(ids.split(','));
    return subscribeChanges(`participants:${conversationId}`, [{ event: 'UPDATE', table: 'users' }], (change) => {
      const id = change.new?.id;
      if (typeof id === 'string' && watched.has(id)) {
        void refreshQueries(queryClient, { queryKey: oneOnOneKeyPrefix });
      }
    }, () => void refreshQueries(queryClient, { queryKey: oneOnOneKeyPrefix }));
  }, [queryClient, conversationId, ids]);
}

// The main window's feed of incoming messages.

interface CachedContact {
  status?: string;
  contactUser?: MessageUser;
}

/** The name a toast gives the sender: an accepted contact, else a bot, else "Unknown". */
export function nameSender(queryClient: QueryClient, senderId: string): string {
  const contacts = queryClient.getQueryData<CachedContact[]>(['contacts', 'accepted']);
  const contact = Array.isArray(contacts) ? contacts.find((c) => c?.contactUser?.id === senderId) : undefined;
  if (contact?.contactUser) return contact.contactUser.displayName || contact.contactUser.email || '';
  const bots = queryClient.getQueryData<MessageUser[]>(['bots']);
  const bot = Array.isArray(bots) ? bots.find((b) => b?.id === senderId) : undefined;
  if (bot) return bot.displayName || bot.email || 'Unknown';
  return 'Unknown';
}

export interface IncomingMessageDeps {
  playNudgeSound(): Promise<void>;
  playMessageSound(): Promise<void>;
  emit(event: string, payload: unknown): Promise<void>;
  /** Whether the window of this label exists and has the focus. */
  isWindowFocused(label: string): Promise<boolean>;
  nameSender(senderId: string): string;
  openToast(title: string, text: string, senderId: string): void;
}

/** What the main window does with one message that someone else sent to the user. */
export async function handleIncomingMessage(row: Row, deps: IncomingMessageDeps): Promise<void> {
  const conversationId = typeof row.conversation_id === 'string' ? row.conversation_id : '';
  const senderId = typeof row.sender_id === 'string' ? row.sender_id : '';
  const message = rowToMessage(row);

  if (isNudge(message)) {
    await deps.playNudgeSound().catch(() => undefined);
    try {
      await deps.emit(WINDOW_EVENTS.NUDGE_RECEIVED, { conversationId, senderId });
    } catch (error) {
      console.error('Failed to relay nudge:', error);
    }
    return;
  }

  let focused = false;
  try {
    focused = await deps.isWindowFocused(`chat-${senderId}`);
  } catch {
    focused = false; // the look-up failed: treat the conversation as not being looked at
  }
  if (focused) return;

  const title = `${deps.nameSender(senderId)} says:`;
  await deps.playMessageSound().catch(() => undefined);
  deps.openToast(title, message.content ?? '', senderId);
}

async function isWindowFocused(label: string): Promise<boolean> {
  const win = await Window.getByLabel(label);
  if (!win) return false;
  return (await win.isFocused()) === true;
}

export function useGlobalMessageListener() {
  const queryClient = useQueryClient();
  const { data: currentUser } = useCurrentUser();
  const userId = currentUser?.id ?? '';

  useEffect(() => {
    if (!userId) return undefined;
    const deps: IncomingMessageDeps = {
      playNudgeSound,
      playMessageSound,
      emit,
      isWindowFocused,
      nameSender: (senderId) => nameSender(queryClient, senderId),
      openToast: (title, text, senderId) => {
        openNotificationWindow(title, text, senderId);
      },
    };
    return subscribeChanges(
      `global-messages-${userId}`,
      [{ event: 'INSERT', table: 'messages', filter: `sender_id=neq.${userId}` }],
      (change) => {
        if (!change.new) return;
        handleIncomingMessage(change.new, deps).catch((error: unknown) =>
          console.error('Failed to handle incoming message:', error),
        );
      },
    );
  }, [queryClient, userId]);
}

/** The main window's background listener of incoming messages. */
export function GlobalMessageListener(): null {
  useGlobalMessageListener();
  return null;
}
