import { CONNECTION_FAILURE_TEXT, SendQueue, type SendMessageInput } from '@/features/messages';
import { stored, text, type Reply } from './send-fixtures';

const me = { id: 'me', email: 'me@x', username: 'me', displayName: 'Me' };

/** A queue whose server answers from `replies` in turn (a function gets the request). */
function queueWith(replies: Array<Reply | ((input: SendMessageInput) => Reply)>, retryDelays = [1000, 5000]) {
  const requests: SendMessageInput[] = [];
  const send = vi.fn(async (input: SendMessageInput) => {
    requests.push(input);
    const next = replies.shift();
    if (!next) throw new Error('no reply prepared');
    return typeof next === 'function' ? next(input) : next;
  });
  const onSettled = vi.fn();
  const queue = new SendQueue({ send, onSettled, user: () => me, retryDelays, now: () => 1_000 });
  return { queue, send, requests, onSettled };
}

const states = (queue: SendQueue) => queue.getState().outgoing.map((e) => [e.input.content, e.state]);
const offline = { success: false as const, error: 'Failed to fetch' };

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('SendQueue', () => {
  it('provisional copies get distinct, rising ids within one millisecond, and the sender', async () => {
    const { queue } = queueWith([]);
    queue.enqueue(text('a')).catch(() => undefined);
    queue.enqueue(text('b')).catch(() => undefined);
    const [a, b] = queue.getState().outgoing;
    expect([a!.message.id, b!.message.id]).toEqual(['temp-1000', 'temp-1001']);
    expect(a!.message).toMatchObject({ senderId: 'me', sender: { id: 'me', displayName: 'Me' }, content: 'a' });
    expect(a!.clientMessageId).not.toBe(b!.clientMessageId);
  });

  it.each([
    { name: 'a refusal with the server text', reply: { success: false, error: 'Too many messages, try again later', status: 429 }, reason: 'Too many messages, try again later', halts: false },
    { name: 'a refusal without text', reply: { success: false, error: '', status: 500 }, reason: 'Failed to send message', halts: false },
    { name: 'no answer', reply: offline, reason: CONNECTION_FAILURE_TEXT, halts: true },
  ] as const)('$name: the reason is shown, the message marked; later ones wait only after no answer', async ({ reply, reason, halts }) => {
    const { queue, send } = queueWith([reply, { success: true, message: stored('m2', 'next') }]);
    await expect(queue.enqueue(text('first'))).rejects.toThrow(reason);
    const later = queue.enqueue(text('next'));
    if (halts) await expect(later).rejects.toThrow(CONNECTION_FAILURE_TEXT);
    else await expect(later).resolves.toMatchObject({ id: 'm2' });
    expect(queue.getState().outgoing[0]).toMatchObject({ state: 'failed', error: reason, offline: halts });
    expect(send).toHaveBeenCalledTimes(halts ? 1 : 2);
    // A new send clears an old refusal; while the connection is lost its reason stays.
    expect(queue.getState().refusal).toBe(halts ? CONNECTION_FAILURE_TEXT : null);
  });

  it('after no answer it retries by itself, with growing delays, and sends the waiting ones once each, in order, same keys', async () => {
    const { queue, requests } = queueWith([
      offline,
      offline,
      { success: true, message: stored('m1', 'one') },
      { success: true, message: stored('m2', 'two') },
      { success: true, message: stored('m3', 'three') },
    ]);
    queue.enqueue(text('one')).catch(() => undefined);
    await vi.advanceTimersByTimeAsync(0);
    queue.enqueue(text('two')).catch(() => undefined);
    queue.enqueue(text('three')).catch(() => undefined);
    expect(states(queue)).toEqual([['one', 'failed'], ['two', 'failed'], ['three', 'failed']]);
    await vi.advanceTimersByTimeAsync(999);
    expect(requests).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1); // first retry, still no answer
    expect(requests).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(4999);
    expect(requests).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(requests.map((r) => r.content)).toEqual(['one', 'one', 'one', 'two', 'three']);
    expect(new Set(requests.slice(0, 3).map((r) => r.clientMessageId)).size).toBe(1);
    expect(states(queue)).toEqual([['one', 'sent'], ['two', 'sent'], ['three', 'sent']]);
    expect(queue.getState().refusal).toBeNull();
    // The server copies replace the provisional ones, and go once the history holds them.
    queue.confirm(new Set(['m1', 'm2']));
    expect(queue.getState().outgoing.map((e) => e.message.id)).toEqual(['m3']);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(requests).toHaveLength(5);
  });

  it('Send again: a refused message goes after what is queued, as a new bottom entry with the same key', async () => {
    const { queue, requests } = queueWith([
      { success: false, error: 'Message content is too long (at most 10000 characters)', status: 400 },
      { success: true, message: stored('m1', 'b') },
      { success: true, message: stored('m2', 'a') },
    ]);
    await queue.enqueue(text('a')).catch(() => undefined);
    const [refused] = queue.getState().outgoing;
    queue.enqueue(text('b')).catch(() => undefined);
    queue.resend(refused!.clientMessageId);
    await vi.advanceTimersByTimeAsync(0);
    expect(requests.map((r) => r.content)).toEqual(['a', 'b', 'a']);
    expect(requests[2]!.clientMessageId).toBe(requests[0]!.clientMessageId);
    expect(queue.getState().outgoing.map((e) => e.input.content)).toEqual(['b', 'a']);
    // a message that is not failed is not sent again
    queue.resend(queue.getState().outgoing[0]!.clientMessageId);
    await vi.advanceTimersByTimeAsync(0);
    expect(requests).toHaveLength(3);
  });

  it('Send again on a message that got no answer tries the connection at once; a nudge failure shows in the same place', async () => {
    const { queue, requests } = queueWith([offline, { success: true, message: stored('m1', 'x') }]);
    await queue.enqueue(text('x')).catch(() => undefined);
    queue.resend(queue.getState().outgoing[0]!.clientMessageId);
    await vi.advanceTimersByTimeAsync(0);
    expect(requests).toHaveLength(2);
    expect(states(queue)).toEqual([['x', 'sent']]);
    queue.report('Too many nudges, try again later');
    expect(queue.getState().refusal).toBe('Too many nudges, try again later');
    queue.dismissRefusal();
    expect(queue.getState().refusal).toBeNull();
  });

  it('while a message that got no answer is tried again it keeps its reason, so its mark does not flicker', async () => {
    let answer!: (reply: Reply) => void;
    const slow = queueWith([offline]);
    slow.queue.enqueue(text('x')).catch(() => undefined);
    await vi.advanceTimersByTimeAsync(0);
    slow.send.mockImplementationOnce(() => new Promise<Reply>((resolve) => (answer = resolve)));
    slow.queue.retryNow();
    expect(slow.queue.getState().outgoing[0]).toMatchObject({ state: 'sending', error: CONNECTION_FAILURE_TEXT });
    answer({ success: true, message: stored('m1', 'x') });
    await vi.advanceTimersByTimeAsync(0);
    expect(slow.queue.getState().outgoing[0]).toMatchObject({ state: 'sent', error: undefined });
  });

  it('a send that throws counts as no answer and is kept', async () => {
    const { queue } = queueWith([() => { throw new TypeError('Failed to fetch'); }]);
    await expect(queue.enqueue(text('x'))).rejects.toThrow(CONNECTION_FAILURE_TEXT);
    expect(states(queue)).toEqual([['x', 'failed']]);
    queue.dispose();
  });
});
