// The messages a user sent that the server has not stored yet, kept in the profile's web storage so that
// closing their conversation window, or the program, loses none of them. Each message is one storage entry
// of its own (written once by the window that sent it, removed by whoever stored it), so windows never
// rewrite each other's records. One sender at a time per conversation: the window or program part that
// holds the conversation's lock (the Web Locks of the profile) is the only one that sends its messages, in
// their order. An open conversation window holds its lock for its life; once it closes (or crashes) the
// lock is free and the main window takes up what it left, and gives the lock back when done. A message sent
// twice all the same (its reply was lost) is stored once: the server knows its client message id.
// Entries are kept per account: only that account's session ever sends them.
import type { MessageMetadata, MessageType, SendMessageInput } from '@/features/messages/message-hooks';
import type { OutboxBinding } from '@/features/messages/send-queue';

const PREFIX = 'velmor.outbox:';

/** A message of the outbox, as storage keeps it. */
export interface StoredOutgoing {
  clientMessageId: string;
  userId: string;
  conversationId: string;
  /** The order of the conversation's messages: the provisional message's time stamp. */
  stamp: number;
  content: string;
  messageType: MessageType | string;
  metadata: MessageMetadata;
  /** The server's reason when it refused the message: kept for the user to send again, not sent by itself. */
  refused?: string;
}

const part = (value: string) => encodeURIComponent(value);
const conversationPrefix = (userId: string, conversationId: string) => `${PREFIX}${part(userId)}:${part(conversationId)}:`;
const userPrefix = (userId: string) => `${PREFIX}${part(userId)}:`;
const keyOf = (entry: Pick<StoredOutgoing, 'userId' | 'conversationId' | 'stamp' | 'clientMessageId'>) =>
  `${conversationPrefix(entry.userId, entry.conversationId)}${String(entry.stamp).padStart(16, '0')}:${part(entry.clientMessageId)}`;

function storage(): Storage | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    return null;
  }
}

function parse(key: string, text: string | null): StoredOutgoing | null {
  if (!text) return null;
  try {
    const value = JSON.parse(text) as Partial<StoredOutgoing>;
    const entry: StoredOutgoing = {
      clientMessageId: String(value.clientMessageId ?? ''),
      userId: String(value.userId ?? ''),
      conversationId: String(value.conversationId ?? ''),
      stamp: Number(value.stamp),
      content: typeof value.content === 'string' ? value.content : '',
      messageType: typeof value.messageType === 'string' ? value.messageType : 'text',
      metadata: value.metadata && typeof value.metadata === 'object' && !Array.isArray(value.metadata) ? value.metadata : {},
    };
    if (typeof value.refused === 'string') entry.refused = value.refused;
    // A record under another record's key (written by hand, or damaged) is not sent.
    if (!entry.clientMessageId || !entry.userId || !entry.conversationId || !Number.isFinite(entry.stamp) || keyOf(entry) !== key) return null;
    return entry;
  } catch {
    return null;
  }
}

/** Keeps a message; false when storage refused it (full): it then lives only as long as its window. */
export function storeOutgoing(entry: StoredOutgoing): boolean {
  const store = storage();
  if (!store) return false;
  try {
    store.setItem(keyOf(entry), JSON.stringify(entry));
    return true;
  } catch (error) {
    console.error('Failed to keep message:', error);
    return false;
  }
}

export function forgetOutgoing(entry: StoredOutgoing): void {
  try {
    storage()?.removeItem(keyOf(entry));
  } catch {
    // storage gone: nothing is kept either
  }
}

/** Whether the message is still kept (nobody has stored it at the server meanwhile). */
export function isKept(entry: StoredOutgoing): boolean {
  try {
    return storage()?.getItem(keyOf(entry)) != null;
  } catch {
    return false;
  }
}

function kept(prefix: string): StoredOutgoing[] {
  const store = storage();
  if (!store) return [];
  const entries: StoredOutgoing[] = [];
  try {
    for (let i = 0; i < store.length; i += 1) {
      const key = store.key(i);
      if (!key?.startsWith(prefix)) continue;
      const entry = parse(key, store.getItem(key));
      if (entry) entries.push(entry);
    }
  } catch {
    return entries;
  }
  return entries.sort((a, b) => a.stamp - b.stamp);
}

/** The kept messages of one conversation of a user, in their order. */
export const keptMessages = (userId: string, conversationId: string) => kept(conversationPrefix(userId, conversationId));

/** The conversations of a user that have kept messages waiting to leave (refused ones do not wait). */
export function conversationsWaiting(userId: string): string[] {
  return [...new Set(kept(userPrefix(userId)).filter((entry) => !entry.refused).map((entry) => entry.conversationId))];
}

/** The kept message a storage change (from another window) names, or null when it names none of this user's. */
export function changedEntry(event: StorageEvent, userId: string): { removed: boolean; entry: StoredOutgoing | null; conversationId: string } | null {
  const key = event.key;
  if (!key || !key.startsWith(userPrefix(userId))) return null;
  const conversationId = decodeURIComponent(key.slice(userPrefix(userId).length).split(':')[0] ?? '');
  return { removed: event.newValue === null, entry: parse(key, event.newValue ?? event.oldValue), conversationId };
}

export const toStored = (userId: string, stamp: number, input: SendMessageInput & { clientMessageId: string }): StoredOutgoing => ({
  clientMessageId: input.clientMessageId,
  userId,
  conversationId: input.conversationId,
  stamp,
  content: input.content,
  messageType: input.messageType ?? 'text',
  metadata: input.metadata ?? {},
});

export const toInput = (entry: StoredOutgoing): SendMessageInput & { clientMessageId: string } => ({
  conversationId: entry.conversationId,
  content: entry.content,
  messageType: entry.messageType,
  metadata: entry.metadata,
  clientMessageId: entry.clientMessageId,
});

// The conversation's sending lock.

interface LockManagerLike {
  request(name: string, options: { signal?: AbortSignal }, callback: () => Promise<unknown>): Promise<unknown>;
}

function lockManager(): LockManagerLike | null {
  const locks = typeof navigator !== 'undefined' ? (navigator as { locks?: LockManagerLike }).locks : undefined;
  return locks && typeof locks.request === 'function' ? locks : null;
}

/** Whether this engine lets windows take turns at sending (without it each window sends only its own). */
export const canTakeTurns = () => lockManager() !== null;

const lockName = (userId: string, conversationId: string) => `${PREFIX}${part(userId)}:${part(conversationId)}`;

/**
 * Waits for the conversation's sending lock and runs `work` while holding it; the lock is given back when the
 * work ends or `signal` aborts (a request still waiting is dropped). Without locks the work runs at once.
 */
export function withSendingTurn(userId: string, conversationId: string, work: () => Promise<void>, signal?: AbortSignal): Promise<void> {
  const locks = lockManager();
  if (!locks) return work();
  return locks
    .request(lockName(userId, conversationId), signal ? { signal } : {}, work)
    .then(() => undefined)
    .catch((error: unknown) => {
      if ((error as { name?: string })?.name !== 'AbortError') console.error('Failed to take the sending turn:', error);
    });
}

/** The outbox of one user's conversation, as a conversation window's send queue keeps it. */
export function outboxBinding(userId: string, conversationId: string): OutboxBinding {
  return {
    userId,
    store: storeOutgoing,
    forget: forgetOutgoing,
    load: () => keptMessages(userId, conversationId),
    hold: (granted, signal) => {
      // Held for the queue's life: given back when it ends (the window closes, and the engine frees it too).
      void withSendingTurn(
        userId,
        conversationId,
        () =>
          new Promise<void>((resolve) => {
            if (signal.aborted) return resolve();
            signal.addEventListener('abort', () => resolve(), { once: true });
            granted();
          }),
        signal,
      );
    },
    watch: (onStored) => {
      const onChange = (event: StorageEvent) => {
        const change = changedEntry(event, userId);
        if (change?.removed && change.entry && change.conversationId === conversationId) onStored(change.entry.clientMessageId);
      };
      window.addEventListener('storage', onChange);
      return () => window.removeEventListener('storage', onChange);
    },
  };
}
