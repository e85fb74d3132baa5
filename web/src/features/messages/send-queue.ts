// The window's outgoing messages. What the user sends is queued at once and leaves one request at a time, in
// the order it was sent, so that nothing typed while an earlier send runs is held back or lost. A message the
// server refuses stays in the list, marked with the server's reason, until the user sends it again; a message
// that got no answer waits, marked, and leaves by itself once the server answers again. Each message carries a
// key of its own that the server honours, so a send whose reply was lost is never stored twice.
import type { CurrentUser } from '@/lib/auth-hooks';
import type { Message, Result, SendMessageInput } from '@/features/messages/message-hooks';
import { toInput, toStored, type StoredOutgoing } from '@/features/messages/outbox';

export const CONNECTION_FAILURE_TEXT = 'The message could not be sent. Check your connection.';

/** Delays before the queue tries again after a send got no answer; the last one repeats. */
export const RETRY_DELAYS_MS = [1000, 2000, 4000, 5000] as const;

export type OutgoingState = 'waiting' | 'sending' | 'failed' | 'sent';

export interface Outgoing {
  clientMessageId: string;
  input: SendMessageInput;
  /** What the list shows: the provisional message, then the server's copy once stored. */
  message: Message;
  state: OutgoingState;
  /** Why the last attempt failed: the server's text, or the connection text; kept while it is tried again. */
  error?: string;
  /** The last attempt got no answer: the queue sends the message again by itself. */
  offline: boolean;
  /** Its place in the conversation's order (the provisional message's time stamp). */
  stamp: number;
  /** Kept in the outbox (web storage), so that it outlives the window. */
  kept?: boolean;
}

/**
 * Where a queue keeps its messages beyond its window (the outbox of one user and conversation), and the turn at
 * sending that it shares with the other windows.
 */
export interface OutboxBinding {
  userId: string;
  store(entry: StoredOutgoing): boolean;
  forget(entry: StoredOutgoing): void;
  load(): StoredOutgoing[];
  /** Asks for the sending turn: `granted` runs once it is this queue's, which keeps it until `signal` aborts. */
  hold(granted: () => void, signal: AbortSignal): void;
  /** Tells of kept messages another window has stored at the server meanwhile; answers the stop function. */
  watch(onStored: (clientMessageId: string) => void): () => void;
}

/** What the list learns of a message of the queue (client-side only, never sent). */
export interface Delivery {
  clientMessageId: string;
  state: OutgoingState;
  error?: string;
}

export interface SendQueueState {
  outgoing: readonly Outgoing[];
  /** A send request is under way. */
  sending: boolean;
  /** The reason of the last failure, shown near the composer until it is dismissed or no longer holds. */
  refusal: string | null;
}

export interface SendQueueOptions {
  /** Sends one message; `asUser` is the account whose outbox holds it (only that account's session may send it). */
  send: (input: SendMessageInput, asUser?: string) => Promise<Result<'message', Message>>;
  /** Called after each settled attempt: with the server's copy when stored, null when refused. */
  onSettled?: (message: Message | null) => void;
  user: () => CurrentUser | null | undefined;
  retryDelays?: readonly number[];
  now?: () => number;
}

/** A random key for a message: 32 hexadecimal digits. */
export function newClientMessageId(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

type Waiter = { resolve: (message: Message) => void; reject: (error: Error) => void };

export class SendQueue {
  private state: SendQueueState = { outgoing: [], sending: false, refusal: null };
  private readonly listeners = new Set<() => void>();
  private readonly waiters = new Map<string, Waiter>();
  private pumping = false;
  /** A send got no answer: nothing leaves until the retry (or the user) says to try again. */
  private halted = false;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private retryCount = 0;
  private lastStamp = 0;
  private disposed = false;
  private outbox: OutboxBinding | null = null;
  /** Whether this queue has the conversation's sending turn (always, until it keeps an outbox). */
  private turn = true;
  private readonly ending = new AbortController();
  private unwatch: (() => void) | null = null;

  constructor(private readonly options: SendQueueOptions) {}

  getState = (): SendQueueState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Queues a message; the promise settles with its first outcome (a message left waiting still goes later). */
  enqueue(input: SendMessageInput): Promise<Message> {
    const clientMessageId = newClientMessageId();
    const message = this.provisional(input);
    const entry: Outgoing = {
      clientMessageId,
      input: { ...input, clientMessageId },
      message,
      state: 'waiting',
      offline: false,
      stamp: this.lastStamp,
    };
    entry.kept = this.keep(entry);
    const settled = new Promise<Message>((resolve, reject) => this.waiters.set(clientMessageId, { resolve, reject }));
    // A new send answers an old refusal; a lost connection is still lost.
    this.update({ outgoing: [...this.state.outgoing, entry], refusal: this.halted ? this.state.refusal : null });
    if (this.halted) this.markOffline(entry.clientMessageId);
    else void this.pump();
    return settled;
  }

  /**
   * Keeps the queue's messages in `outbox` from now on: those already kept there (left by a window that
   * closed) are listed, marked, and the queue sends only once it has the conversation's sending turn.
   */
  keepIn(outbox: OutboxBinding): void {
    if (this.outbox || this.disposed) return;
    this.outbox = outbox;
    this.turn = false;
    const outgoing = this.state.outgoing.map((e) => (e.state === 'sent' || e.kept ? e : { ...e, kept: this.keep(e) }));
    this.update({ outgoing: this.withKept(outgoing, outbox.load()) });
    this.unwatch = outbox.watch((clientMessageId) => this.storedElsewhere(clientMessageId));
    outbox.hold(() => this.takeTurn(), this.ending.signal);
  }

  /** Sends a failed message again: it leaves after what is queued now, and a lost connection is tried at once. */
  resend(clientMessageId: string): void {
    const entry = this.state.outgoing.find((e) => e.clientMessageId === clientMessageId);
    if (!entry || entry.state === 'sent') return;
    if (entry.offline) {
      this.retryNow();
      return;
    }
    if (entry.state !== 'failed') return;
    const rest = this.state.outgoing.filter((e) => e !== entry);
    if (entry.kept) this.outbox?.forget(this.stored(entry));
    const again: Outgoing = { ...entry, state: 'waiting', error: undefined, message: this.provisional(entry.input), stamp: this.lastStamp };
    again.kept = this.keep(again);
    this.update({ outgoing: [...rest, again], refusal: null });
    void this.pump();
  }

  /** Tries the messages that got no answer again now, in their order (the connection may be back). */
  retryNow(): void {
    if (this.disposed || !this.halted) return;
    this.clearRetry();
    this.halted = false;
    // They keep their mark (and its reason) until they are stored: a retry that finds no answer either changes
    // nothing on screen.
    this.update({
      outgoing: this.state.outgoing.map((e) => (e.state === 'failed' && e.offline ? { ...e, state: 'waiting' } : e)),
    });
    void this.pump();
  }

  /** Shows a failure of another kind of send (a nudge) in the same place. */
  report(reason: string): void {
    this.update({ refusal: reason });
  }

  dismissRefusal(): void {
    if (this.state.refusal !== null) this.update({ refusal: null });
  }

  /**
   * The feed brought the row of one of this sender's messages before the send's reply: the message being sent
   * with that content takes the row's id, so that it shows once, as the row. The reply settles it (a wrong
   * guess is put right there: the reply carries the message's own id).
   */
  adopt(message: Message): void {
    const entry = this.state.outgoing.find((e) => e.state === 'sending');
    if (!entry || !message.id || entry.message.id === message.id) return;
    if (entry.input.content !== message.content || (entry.input.messageType ?? 'text') !== message.messageType) return;
    this.patch(entry.clientMessageId, { message: { ...message, sender: message.sender ?? entry.message.sender } });
  }

  /** Drops the stored messages whose server copy the history now holds. */
  confirm(historyIds: ReadonlySet<string>): void {
    const kept = this.state.outgoing.filter((e) => !(e.state === 'sent' && historyIds.has(e.message.id)));
    if (kept.length !== this.state.outgoing.length) this.update({ outgoing: kept });
  }

  dispose(): void {
    this.disposed = true;
    this.clearRetry();
    this.unwatch?.();
    this.ending.abort();
  }

  private stored(entry: Outgoing): StoredOutgoing {
    const record = toStored(this.outbox?.userId ?? '', entry.stamp, { ...entry.input, clientMessageId: entry.clientMessageId });
    if (entry.state === 'failed' && !entry.offline && entry.error) record.refused = entry.error;
    return record;
  }

  private keep(entry: Outgoing): boolean {
    return !!this.outbox && this.outbox.store(this.stored(entry));
  }

  /** The queue's messages with those of `kept` it does not hold, in their order. */
  private withKept(outgoing: Outgoing[], kept: StoredOutgoing[]): Outgoing[] {
    const held = new Set(outgoing.map((e) => e.clientMessageId));
    const added: Outgoing[] = kept
      .filter((k) => !held.has(k.clientMessageId))
      .map((k) => ({
        clientMessageId: k.clientMessageId,
        input: toInput(k),
        message: this.provisional(toInput(k), k.stamp),
        state: 'failed',
        error: k.refused ?? CONNECTION_FAILURE_TEXT,
        offline: k.refused === undefined,
        stamp: k.stamp,
        kept: true,
      }));
    for (const k of kept) this.lastStamp = Math.max(this.lastStamp, k.stamp);
    return added.length === 0 ? outgoing : [...outgoing, ...added].sort((a, b) => a.stamp - b.stamp);
  }

  /** Another window stored a kept message at the server: it is no longer this queue's to send. */
  private storedElsewhere(clientMessageId: string): void {
    const entry = this.state.outgoing.find((e) => e.clientMessageId === clientMessageId);
    if (!entry || !entry.kept || entry.state === 'sending' || entry.state === 'sent') return;
    this.update({ outgoing: this.state.outgoing.filter((e) => e !== entry) });
    this.settle(clientMessageId, entry.message);
  }

  /** The sending turn is this queue's: what others stored meanwhile is dropped, the rest leaves in order. */
  private takeTurn(): void {
    if (this.disposed || !this.outbox) return;
    this.turn = true;
    const kept = this.outbox.load();
    const still = new Set(kept.map((k) => k.clientMessageId));
    const gone = this.state.outgoing.filter((e) => e.kept && e.state !== 'sent' && !still.has(e.clientMessageId));
    const outgoing = this.withKept(this.state.outgoing.filter((e) => !gone.includes(e)), kept).map((e) =>
      e.state === 'failed' && e.offline ? { ...e, state: 'waiting' as const } : e,
    );
    this.update({ outgoing });
    for (const e of gone) this.settle(e.clientMessageId, e.message);
    void this.pump();
  }

  private provisional(input: SendMessageInput, at?: number): Message {
    // Ids are the send time in milliseconds, one apart when several messages leave in the same one.
    const stamp = at ?? Math.max((this.options.now ?? Date.now)(), this.lastStamp + 1);
    if (at === undefined) this.lastStamp = stamp;
    const now = new Date(stamp);
    const iso = now.toISOString();
    const user = this.options.user();
    return {
      id: `temp-${stamp}`,
      conversationId: input.conversationId,
      senderId: user?.id ?? '',
      sender: user ? { ...user, lastSeen: iso, createdAt: iso, updatedAt: iso } : undefined,
      content: input.content,
      messageType: input.messageType ?? 'text',
      metadata: input.metadata ?? {},
      createdAt: iso,
    };
  }

  private update(change: Partial<SendQueueState>): void {
    const outgoing = change.outgoing ?? this.state.outgoing;
    this.state = { ...this.state, ...change, sending: outgoing.some((e) => e.state === 'sending') };
    for (const listener of [...this.listeners]) listener();
  }

  private patch(clientMessageId: string, change: Partial<Outgoing>): void {
    this.update({ outgoing: this.state.outgoing.map((e) => (e.clientMessageId === clientMessageId ? { ...e, ...change } : e)) });
  }

  private settle(clientMessageId: string, outcome: Message | Error): void {
    const waiter = this.waiters.get(clientMessageId);
    if (!waiter) return;
    this.waiters.delete(clientMessageId);
    if (outcome instanceof Error) waiter.reject(outcome);
    else waiter.resolve(outcome);
  }

  private markOffline(clientMessageId: string): void {
    this.patch(clientMessageId, { state: 'failed', offline: true, error: CONNECTION_FAILURE_TEXT });
    this.settle(clientMessageId, new Error(CONNECTION_FAILURE_TEXT));
  }

  private async pump(): Promise<void> {
    if (this.pumping) return;
    this.pumping = true;
    try {
      while (!this.halted && !this.disposed && this.turn) {
        const entry = this.state.outgoing.find((e) => e.state === 'waiting');
        if (!entry) break;
        this.patch(entry.clientMessageId, { state: 'sending' });
        let result: Result<'message', Message>;
        try {
          result = await this.options.send(entry.input, this.outbox?.userId);
        } catch (error) {
          result = { success: false, error: error instanceof Error ? error.message : String(error) };
        }
        if (result.success && result.message) {
          this.retryCount = 0;
          const wasHalted = this.state.refusal === CONNECTION_FAILURE_TEXT;
          if (entry.kept) this.outbox?.forget(this.stored(entry));
          this.patch(entry.clientMessageId, { state: 'sent', message: result.message, error: undefined, offline: false, kept: false });
          if (wasHalted) this.update({ refusal: null });
          this.settle(entry.clientMessageId, result.message);
          this.options.onSettled?.(result.message);
        } else if (!result.success && result.status === undefined) {
          // No answer: this message and every one behind it wait, in order, for the connection.
          console.error('Failed to send message:', new Error(result.error));
          this.halted = true;
          for (const waiting of this.state.outgoing.filter((e) => e.state === 'waiting' || e.clientMessageId === entry.clientMessageId))
            this.markOffline(waiting.clientMessageId);
          this.update({ refusal: CONNECTION_FAILURE_TEXT });
          this.scheduleRetry();
        } else {
          const reason = (!result.success && result.error) || 'Failed to send message';
          console.error('Failed to send message:', new Error(reason));
          this.patch(entry.clientMessageId, { state: 'failed', offline: false, error: reason });
          const refused = this.state.outgoing.find((e) => e.clientMessageId === entry.clientMessageId);
          if (refused?.kept) this.outbox?.store(this.stored(refused));
          this.update({ refusal: reason });
          this.settle(entry.clientMessageId, new Error(reason));
          this.options.onSettled?.(null);
        }
      }
    } finally {
      this.pumping = false;
    }
  }

  private scheduleRetry(): void {
    this.clearRetry();
    const delays = this.options.retryDelays ?? RETRY_DELAYS_MS;
    const delay = delays[Math.min(this.retryCount, delays.length - 1)] ?? 5000;
    this.retryCount += 1;
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      this.retryNow();
    }, delay);
  }

  private clearRetry(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }
}
