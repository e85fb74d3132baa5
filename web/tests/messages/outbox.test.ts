import { CONNECTION_FAILURE_TEXT, SendQueue, keptMessages, startOutboxRelay, storeOutgoing, type SendMessageInput, type StoredOutgoing } from '@/features/messages';
import { outboxBinding } from '@/features/messages/outbox';
import { stored, text, type Reply } from './send-fixtures';

// The profile's locks, as the engine keeps them: one holder per name, the others wait in turn.
class FakeLocks {
  private readonly held = new Set<string>();
  private readonly waiting = new Map<string, Array<() => void>>();
  request(name: string, options: { signal?: AbortSignal }, work: () => Promise<unknown>): Promise<unknown> {
    return new Promise((resolve, reject) => {
      const run = () => {
        this.held.add(name);
        void work()
          .then(resolve, reject)
          .finally(() => {
            this.held.delete(name);
            this.waiting.get(name)?.shift()?.();
          });
      };
      const queue = this.waiting.get(name) ?? [];
      this.waiting.set(name, queue);
      if (!this.held.has(name) && queue.length === 0) return run();
      queue.push(run);
      options.signal?.addEventListener('abort', () => {
        const at = queue.indexOf(run);
        if (at >= 0) queue.splice(at, 1);
        reject(Object.assign(new Error('aborted'), { name: 'AbortError' }));
      });
    });
  }
}

const offline: Reply = { success: false, error: 'Failed to fetch' };
const kept = (userId = 'me') => keptMessages(userId, 'c1').map((e) => [e.content, e.refused ?? null]);
const flush = () => vi.advanceTimersByTimeAsync(0);

/** A server that answers from `replies` in turn and records who sent what. */
function server(replies: Reply[]) {
  const requests: Array<{ input: SendMessageInput; asUser?: string }> = [];
  const send = vi.fn(async (input: SendMessageInput, asUser?: string) => {
    requests.push({ input, asUser });
    return replies.shift() ?? offline;
  });
  return { send, requests };
}

/** A conversation window's queue for user `me`, keeping its messages in the outbox. */
function windowQueue(send: (input: SendMessageInput, asUser?: string) => Promise<Reply>) {
  const queue = new SendQueue({ send, user: () => ({ id: 'me', email: '', username: 'me', displayName: 'Me' }), retryDelays: [60_000] });
  queue.keepIn(outboxBinding('me', 'c1'));
  return queue;
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  Object.defineProperty(navigator, 'locks', { value: new FakeLocks(), configurable: true });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete (navigator as { locks?: unknown }).locks;
});

describe('outbox', () => {
  it('a message without an answer outlives its window: listed marked by the next one, which sends it once, in order', async () => {
    const first = server([offline]);
    const closed = windowQueue(first.send);
    await flush();
    closed.enqueue(text('while down 1')).catch(() => undefined);
    await flush();
    closed.enqueue(text('while down 2')).catch(() => undefined);
    await flush();
    expect(kept()).toEqual([['while down 1', null], ['while down 2', null]]);
    const keys = keptMessages('me', 'c1').map((e) => e.clientMessageId);
    closed.dispose(); // the window closes

    const back = server([{ success: true, message: stored('m1', 'while down 1') }, { success: true, message: stored('m2', 'while down 2') }]);
    const reopened = windowQueue(back.send);
    await flush();
    // Listed with its mark until it is stored; then the queue holds the server's copies.
    await vi.waitFor(() => expect(reopened.getState().outgoing.map((e) => e.state)).toEqual(['sent', 'sent']));
    expect(back.requests.map((r) => [r.input.content, r.input.clientMessageId, r.asUser])).toEqual([
      ['while down 1', keys[0], 'me'],
      ['while down 2', keys[1], 'me'],
    ]);
    expect(keys[0]).toBe(first.requests[0]!.input.clientMessageId);
    expect(kept()).toEqual([]);
  });

  it('a reopened window waits for its turn while the main window sends; each message leaves once', async () => {
    storeOutgoing(entry('k1', 1, 'left 1'));
    storeOutgoing(entry('k2', 2, 'left 2'));
    const replies = [deferred<Reply>(), deferred<Reply>()];
    const relaySend = vi.fn((_input: SendMessageInput) => replies[relaySend.mock.calls.length - 1]!.promise);
    const stop = startOutboxRelay('me', relaySend as never);
    await flush();
    expect(relaySend).toHaveBeenCalledTimes(1);

    const own = server([{ success: true, message: stored('m3', 'typed meanwhile') }]);
    const reopened = windowQueue(own.send);
    reopened.enqueue(text('typed meanwhile')).catch(() => undefined);
    await flush();
    // Listed (marked and waiting) but not sent: the main window has the turn.
    expect(reopened.getState().outgoing.map((e) => e.input.content)).toEqual(['left 1', 'left 2', 'typed meanwhile']);
    expect(own.send).not.toHaveBeenCalled();
    replies[0]!.resolve({ success: true, message: stored('m1', 'left 1') });
    await flush();
    replies[1]!.resolve({ success: true, message: stored('m2', 'left 2') });
    await flush();
    // The main window sent what it found when its turn began; the window sends the rest, in order.
    expect(relaySend.mock.calls.map(([input]) => input.content)).toEqual(['left 1', 'left 2']);
    await vi.waitFor(() => expect(own.requests.map((r) => r.input.content)).toEqual(['typed meanwhile']));
    expect(reopened.getState().outgoing.map((e) => e.input.content)).toEqual(['typed meanwhile']);
    expect(kept()).toEqual([]);
    stop();
  });

  it.each([
    { name: 'no answer: kept and tried again later', replies: [offline, { success: true, message: stored('m1', 'a') } as Reply], sends: 2, left: [] },
    { name: 'a refusal: kept with its reason, not sent again', replies: [{ success: false, error: 'Too long', status: 413 } as Reply], sends: 1, left: [['a', 'Too long']] },
  ])('the main window: $name', async ({ replies, sends, left }) => {
    storeOutgoing(entry('k1', 1, 'a'));
    const { send } = server([...replies]);
    const stop = startOutboxRelay('me', send, [1000]);
    await flush();
    await vi.advanceTimersByTimeAsync(1500);
    expect(send).toHaveBeenCalledTimes(sends);
    expect(kept()).toEqual(left);
    stop();
  });

  it('another account signed in never sends the first account’s messages; a window holding the turn keeps it', async () => {
    storeOutgoing(entry('k1', 1, 'alice wrote', 'alice'));
    const { send } = server([]);
    const stopBob = startOutboxRelay('bob', send);
    await flush();
    expect(send).not.toHaveBeenCalled();
    stopBob();

    // While an open window holds the conversation's turn, a new kept message waits for that window.
    const open = windowQueue(server([offline]).send);
    await flush();
    open.enqueue(text('mine')).catch(() => undefined);
    await flush();
    const relay = server([{ success: true, message: stored('m1', 'mine') }]);
    const stop = startOutboxRelay('me', relay.send);
    await flush();
    expect(relay.send).not.toHaveBeenCalled();
    open.dispose(); // the window closes: the main window's turn comes
    await flush();
    expect(relay.requests.map((r) => [r.input.content, r.asUser])).toEqual([['mine', 'me']]);
    expect(keptMessages('alice', 'c1')).toHaveLength(1);
    stop();
  });

  it('a refused message is listed again with its reason; the marks say why', async () => {
    storeOutgoing({ ...entry('k1', 1, 'refused one'), refused: 'Too long' });
    storeOutgoing(entry('k2', 2, 'unsent one'));
    const queue = new SendQueue({ send: server([]).send, user: () => null });
    queue.keepIn({ ...outboxBinding('me', 'c1'), hold: () => undefined }); // the turn never comes
    expect(queue.getState().outgoing.map((e) => [e.input.content, e.state, e.error])).toEqual([
      ['refused one', 'failed', 'Too long'],
      ['unsent one', 'failed', CONNECTION_FAILURE_TEXT],
    ]);
  });
});

function entry(clientMessageId: string, stamp: number, content: string, userId = 'me'): StoredOutgoing {
  return { clientMessageId, userId, conversationId: 'c1', stamp, content, messageType: 'text', metadata: {} };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}
