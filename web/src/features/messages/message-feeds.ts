import { useEffect, useRef } from 'react';
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { authKeys, useCurrentUser, type CurrentUser } from '@/lib/auth-hooks';
import { WINDOW_EVENTS } from '@/lib/constants';
import { emit } from '@/lib/host/event';
import { Window } from '@/lib/host/window';
import {
  MESSAGE_PAGE_SIZE,
  conversationFeedName,
  existingSendQueue,
  messageKeys,
  patchMessages,
  putMessages,
  holdsNewest,
  isNudge,
  rowToMessage,
  showNewestMessages,
  type Message,
  type MessageUser,
} from '@/features/messages/message-hooks';
import { joinChangeFeed, type ChangeEvent } from '@/lib/change-feed';
import { playMessageSound, playNudgeSound } from '@/features/messages/sounds';
import { toastWindows } from '@/features/messages/toast';
import { TOAST_LIFETIME_MS } from '@/features/toast';
import { SHAKE_DURATION_MS } from '@/features/nudges';
import { refreshAfterJoin, refreshQueries } from '@/lib/query-refresh';

type Row = Record<string, unknown>;

// Read marks arrive as one UPDATE per message, thousands at once when a long conversation is read: they are
// written into the cached history together once they settle (and at least once a second while they keep
// coming), not once each.
const SETTLE_MS = 150;
const MAX_WAIT_MS = 1000;
interface PendingChanges {
  timer: ReturnType<typeof setTimeout> | null;
  first: number;
  changed: Map<string, Message>;
  removed: Set<string>;
}
const pendingChanges = new WeakMap<QueryClient, Map<string, PendingChanges>>();

/** The conversation's changes still waiting, taken out (their timer stopped); undefined when none wait. */
function takeChanges(queryClient: QueryClient, conversationId: string): PendingChanges | undefined {
  const byId = pendingChanges.get(queryClient);
  const pending = byId?.get(conversationId);
  if (!pending) return undefined;
  if (pending.timer) clearTimeout(pending.timer);
  byId!.delete(conversationId);
  return pending;
}

function writeChanges(queryClient: QueryClient, conversationId: string): void {
  const pending = takeChanges(queryClient, conversationId);
  if (pending) patchMessages(queryClient, conversationId, [...pending.changed.values()], [...pending.removed]);
}

function changeSoon(queryClient: QueryClient, conversationId: string, change: ChangeEvent): void {
  let byId = pendingChanges.get(queryClient);
  if (!byId) pendingChanges.set(queryClient, (byId = new Map()));
  const now = Date.now();
  let pending = byId.get(conversationId);
  if (!pending) {
    pending = { timer: null, first: now, changed: new Map(), removed: new Set() };
    byId.set(conversationId, pending);
  }
  // A new row still waiting for its frame is written as it is now.
  const inserts = pendingInserts.get(queryClient)?.get(conversationId)?.messages;
  if (change.eventType === 'DELETE') {
    const id = typeof change.old?.id === 'string' ? change.old.id : '';
    if (id) {
      pending.changed.delete(id);
      pending.removed.add(id);
      if (inserts?.some((m) => m.id === id)) inserts.splice(0, inserts.length, ...inserts.filter((m) => m.id !== id));
    }
  } else if (change.new) {
    const message = rowToMessage(change.new);
    if (message.id) pending.changed.set(message.id, message);
    if (inserts) for (let i = 0; i < inserts.length; i += 1) if (inserts[i]!.id === message.id) inserts[i] = message;
  }
  if (pending.timer && now - pending.first >= MAX_WAIT_MS) return; // due soon anyway
  if (pending.timer) clearTimeout(pending.timer);
  const wait = Math.min(SETTLE_MS, pending.first + MAX_WAIT_MS - now);
  pending.timer = setTimeout(() => writeChanges(queryClient, conversationId), wait);
}


/**
 * The conversation's change feed: every change of one of its messages goes into the cached history as the
 * feed brings it (a new row at once, the rows of a burst once a frame, changed rows together once a burst
 * settles), with no read of the history;
 * a new row is first handed to `onInsert` as a message record. The history is read again only when the feed
 * (re)joins, since what changed while it was away is not delivered.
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
    const leave = joinChangeFeed(
      conversationFeedName(conversationId),
      [{ event: '*', table: 'messages', filter: `conversation_id=eq.${conversationId}` }],
      (change) => handleConversationChange(queryClient, conversationId, change, onInsertRef.current),
      (joinedAt) => void refreshAfterJoin(queryClient, { queryKey: messageKeys.conversation(conversationId) }, joinedAt),
    );
    return () => {
      leave();
      flushInserts(queryClient, conversationId);
      takeChanges(queryClient, conversationId);
    };
  }, [queryClient, conversationId]);
}

export function handleConversationChange(
  queryClient: QueryClient,
  conversationId: string,
  change: ChangeEvent,
  onInsert?: (message: Message, row: Row) => void,
): void {
  if (change.eventType !== 'INSERT') {
    changeSoon(queryClient, conversationId, change);
    return;
  }
  if (!change.new) return;
  const message = rowToMessage(change.new);
  if (onInsert) {
    try {
      onInsert(message, change.new);
    } catch (error) {
      console.error('Failed to handle new message:', error);
    }
  }
  if (!message.id) return;
  // One of the user's own messages, before its send's reply: the window's send shows it once, as this row.
  const user = queryClient.getQueryData<CurrentUser | null>(authKeys.currentUser);
  if (user && message.senderId === user.id) existingSendQueue(queryClient, conversationId)?.adopt(message);
  insertSoon(queryClient, conversationId, message);
}

// New rows go into the cached history at once when they come one by one, and those of a burst together once
// a frame: every write of the history draws the list again, and a contact sending hundreds a second would
// otherwise keep the window drawing rows it can never show in time.
interface PendingInserts {
  messages: Message[];
  cancel: () => void;
}
const pendingInserts = new WeakMap<QueryClient, Map<string, PendingInserts>>();

/** A hidden window draws no frames: what waits for one is written after this long at the latest. */
export const FRAME_FALLBACK_MS = 50;

/** Runs `run` with the window's next frame (or after `FRAME_FALLBACK_MS`, whichever comes first); answers its cancel. */
function nextFrame(run: () => void): () => void {
  let done = false;
  const frame = typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => once()) : 0;
  const timer = setTimeout(() => once(), FRAME_FALLBACK_MS);
  const cancel = () => {
    done = true;
    if (frame) cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
  const once = () => {
    if (done) return;
    cancel();
    run();
  };
  return cancel;
}

function insertSoon(queryClient: QueryClient, conversationId: string, message: Message): void {
  let byId = pendingInserts.get(queryClient);
  if (!byId) pendingInserts.set(queryClient, (byId = new Map()));
  const waiting = byId.get(conversationId);
  if (waiting) {
    // The history was written in this frame already: the row goes in with the next one.
    waiting.messages.push(message);
    return;
  }
  const pending: PendingInserts = { messages: [], cancel: () => undefined };
  byId.set(conversationId, pending);
  const tick = () => {
    if (byId.get(conversationId) !== pending) return;
    const messages = pending.messages;
    if (messages.length === 0) {
      byId.delete(conversationId);
      return;
    }
    pending.messages = [];
    pending.cancel = nextFrame(tick);
    writeInserts(queryClient, conversationId, messages);
  };
  pending.cancel = nextFrame(tick);
  writeInserts(queryClient, conversationId, [message]);
}

/** Writes the conversation's new rows still waiting for a frame at once (the feed is being left). */
function flushInserts(queryClient: QueryClient, conversationId: string): void {
  const byId = pendingInserts.get(queryClient);
  const pending = byId?.get(conversationId);
  if (!pending) return;
  pending.cancel();
  byId!.delete(conversationId);
  if (pending.messages.length) writeInserts(queryClient, conversationId, pending.messages);
}

function writeInserts(queryClient: QueryClient, conversationId: string, messages: readonly Message[]): void {
  // A change of a row still waiting (a read mark) must not put the older copy back afterwards.
  writeChanges(queryClient, conversationId);
  const history = messageKeys.history(conversationId);
  // While the user reads pages far up, a new message brings the newest page back (it shows at the bottom);
  // the rows go in once it is back (the page may have been read before them).
  if (!holdsNewest(queryClient.getQueryData<{ pageParams: unknown[] }>(history))) {
    void showNewestMessages(queryClient, conversationId).then(() => putMessages(queryClient, conversationId, messages));
    return;
  }
  putMessages(queryClient, conversationId, messages);
  // A flood of new rows would grow the newest page without bound (the cache holds a bounded number of pages):
  // once it holds a page's worth of them, the history is read again, as pages of the server's size.
  const newest = queryClient.getQueryData<{ pages: Message[][] }>(history)?.pages[0] ?? [];
  let live = 0;
  for (const held of newest) if (held.live) live += 1;
  if (live > MESSAGE_PAGE_SIZE) void refreshQueries(queryClient, { queryKey: history, exact: true });
}

/** Keeps the other participants' presence and names current: their profile updates resolve the conversation again. */
export function useParticipantsRefresh(participants: ReadonlyArray<{ id: string }>, conversationId: string | null | undefined) {
  const queryClient = useQueryClient();
  const ids = participants.map((p) => p.id).sort().join(',');

  useEffect(() => {
    if (!conversationId || ids === '') return undefined;
    const watched = new Set(ids.split(','));
    return joinChangeFeed(`participants:${conversationId}`, [{ event: 'UPDATE', table: 'users' }], (change) => {
      const id = change.new?.id;
      if (typeof id === 'string' && watched.has(id)) {
        void refreshQueries(queryClient, { queryKey: messageKeys.oneOnOnes });
      }
    }, () => void refreshQueries(queryClient, { queryKey: messageKeys.oneOnOnes }));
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

/**
 * What the main window does with one message that someone else sent to the user. Answers whether it
 * raised a toast.
 */
export async function handleIncomingMessage(row: Row, deps: IncomingMessageDeps): Promise<boolean> {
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
    return false;
  }

  let focused = false;
  try {
    focused = await deps.isWindowFocused(`chat-${senderId}`);
  } catch {
    focused = false; // the look-up failed: treat the conversation as not being looked at
  }
  if (focused) return false;

  const title = `${deps.nameSender(senderId)} says:`;
  // The sound's answer from the host does not hold up the toast's window.
  const sound = deps.playMessageSound().catch(() => undefined);
  deps.openToast(title, message.content ?? '', senderId);
  await sound;
  return true;
}

/** The nudge sound plays at most once in this time, however many nudges come in. */
export const NUDGE_SOUND_GAP_MS = 500;
/** A conversation's nudges are relayed at most once in a shake's time: nudges during a shake add nothing. */
export const NUDGE_RELAY_GAP_MS = SHAKE_DURATION_MS;

const silent = async () => undefined;

/**
 * The main window's handling of incoming messages as they come, however fast a contact sends them:
 * - nudges: the nudge sound at most once per `NUDGE_SOUND_GAP_MS`, the relay to the conversation windows
 *   at most once per `NUDGE_RELAY_GAP_MS` for each conversation;
 * - other messages: while a sender's toast is showing, that sender's further messages raise no toast,
 *   sound or window look-up; when the toast has gone, the newest of them gets a toast of its own.
 * Returns the handler of one row and the function that drops the pending toasts (when the feed ends).
 */
export function incomingMessageFlow(deps: IncomingMessageDeps, now: () => number = Date.now) {
  let lastNudgeSound = -Infinity;
  const lastRelay = new Map<string, number>();
  const showing = new Map<string, { pending: Row | null; timer: ReturnType<typeof setTimeout> | null }>();
  let ended = false;

  function nudge(row: Row): Promise<unknown> {
    const at = now();
    const conversationId = typeof row.conversation_id === 'string' ? row.conversation_id : '';
    const sound = at - lastNudgeSound >= NUDGE_SOUND_GAP_MS;
    const relay = at - (lastRelay.get(conversationId) ?? -Infinity) >= NUDGE_RELAY_GAP_MS;
    if (!sound && !relay) return Promise.resolve();
    if (sound) lastNudgeSound = at;
    if (relay) {
      // Only the conversations nudged lately are remembered.
      for (const [id, time] of lastRelay) if (at - time >= NUDGE_RELAY_GAP_MS) lastRelay.delete(id);
      lastRelay.set(conversationId, at);
    }
    return handleIncomingMessage(row, {
      ...deps,
      playNudgeSound: sound ? deps.playNudgeSound : silent,
      emit: relay ? deps.emit : silent,
    });
  }

  async function message(row: Row): Promise<void> {
    const senderId = typeof row.sender_id === 'string' ? row.sender_id : '';
    const held = showing.get(senderId);
    if (held) {
      held.pending = row;
      return;
    }
    const slot: { pending: Row | null; timer: ReturnType<typeof setTimeout> | null } = { pending: null, timer: null };
    showing.set(senderId, slot);
    let shown = false;
    try {
      shown = await handleIncomingMessage(row, deps);
    } finally {
      // The conversation is being looked at: what came in meanwhile is seen there too.
      if (!shown || ended) showing.delete(senderId);
    }
    if (!shown || ended) return;
    slot.timer = setTimeout(() => {
      showing.delete(senderId);
      if (slot.pending && !ended) void handle(slot.pending);
    }, TOAST_LIFETIME_MS);
  }

  function handle(row: Row): Promise<unknown> {
    return (isNudge(rowToMessage(row)) ? nudge(row) : message(row)).catch((error: unknown) =>
      console.error('Failed to handle incoming message:', error),
    );
  }

  function end() {
    ended = true;
    for (const slot of showing.values()) if (slot.timer) clearTimeout(slot.timer);
    showing.clear();
  }

  return { handle, end };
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
    const toasts = toastWindows();
    const deps: IncomingMessageDeps = {
      playNudgeSound,
      playMessageSound,
      emit,
      isWindowFocused,
      nameSender: (senderId) => nameSender(queryClient, senderId),
      openToast: (title, text, senderId) => toasts.open(title, text, senderId),
    };
    const flow = incomingMessageFlow(deps);
    const leave = joinChangeFeed(
      `global-messages-${userId}`,
      [{ event: 'INSERT', table: 'messages', filter: `sender_id=neq.${userId}` }],
      (change) => {
        if (change.new) void flow.handle(change.new);
      },
      // Sounds and toasts are for messages as they arrive; what arrived while joining shows in the unread
      // marks and in the histories, whose feeds fetch on joining.
      () => undefined,
    );
    return () => {
      leave();
      flow.end();
      toasts.end();
    };
  }, [queryClient, userId]);
}

/** The main window's background listener of incoming messages. */
export function GlobalMessageListener(): null {
  useGlobalMessageListener();
  return null;
}
