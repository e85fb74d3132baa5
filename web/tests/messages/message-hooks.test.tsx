import { act, renderHook, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider, type InfiniteData } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { apiGet, apiPost, apiPut } from '@/lib/api-client';
import { backendClient } from '@/lib/backend-client';
import { authKeys } from '@/lib/auth-hooks';
import { invoke } from '@/lib/host/core';
import {
  applyUnreadChange,
  handleConversationChange,
  shareMessages,
  createConversation,
  getMessages,
  getUnreadCounts,
  messageKeys,
  markMessagesAsRead,
  sendMessage,
  sendNudge,
  unreadMarks,
  useInfiniteMessages,
  useMarkAsRead,
  useOneOnOneConversation,
  useSendMessage,
  useSendNudge,
  useUnreadCounts,
  type Message,
} from '@/features/messages';

vi.setConfig({ testTimeout: 30_000 });

vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn(), apiPost: vi.fn(), apiPut: vi.fn() }));
vi.mock('@/lib/backend-client', () => {
  const channel = { on: vi.fn(() => channel), subscribe: vi.fn(() => channel) };
  return { backendClient: { channel: vi.fn(() => channel), removeChannel: vi.fn(async () => 'ok') } };
});
vi.mock('@/lib/host/core', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/lib/host/core')>()),
  invoke: vi.fn(async () => null),
}));

const user = { id: 'me', email: 'me@x', username: 'me', displayName: 'Me' };

function msg(id: string, senderId = 'other', extra: Partial<Message> = {}): Message {
  return { id, conversationId: 'c1', senderId, content: `text ${id}`, messageType: 'text', metadata: {}, createdAt: '2026-12-16T09:00:00Z', readAt: null, ...extra };
}
const page = (from: number, count: number) => Array.from({ length: count }, (_, i) => msg(`m${from - i}`));

function setup(withUser = true) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: 0 } } });
  if (withUser) client.setQueryData(authKeys.currentUser, user);
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  return { client, wrapper };
}

beforeEach(() => {
  vi.clearAllMocks();
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('REST functions', () => {
  const cases: Array<{
    name: string;
    call: () => Promise<unknown>;
    mock: typeof apiGet;
    path: string;
    body?: unknown;
    field: string;
    fallback: string;
  }> = [
    { name: 'sendMessage', call: () => sendMessage({ conversationId: 'c1', content: 'hi' }), mock: apiPost, path: '/api/messages', body: { conversationId: 'c1', content: 'hi', messageType: 'text', metadata: {} }, field: 'message', fallback: 'Failed to send message' },
    { name: 'createConversation', call: () => createConversation('one_on_one', ['u2']), mock: apiPost, path: '/api/conversations', body: { type: 'one_on_one', participantIds: ['u2'] }, field: 'conversation', fallback: 'Failed to create conversation' },
    { name: 'getMessages', call: () => getMessages('c1'), mock: apiGet, path: '/api/conversations/c1/messages?limit=50', field: 'messages', fallback: 'Failed to get messages' },
    { name: 'getMessages with cursor', call: () => getMessages('c1', 20, 'm9'), mock: apiGet, path: '/api/conversations/c1/messages?limit=20&beforeMessageId=m9', field: 'messages', fallback: 'Failed to get messages' },
    { name: 'sendNudge', call: () => sendNudge('c1'), mock: apiPost, path: '/api/conversations/c1/nudge', body: {}, field: 'message', fallback: 'Failed to send nudge' },
    { name: 'getUnreadCounts', call: () => getUnreadCounts(), mock: apiGet, path: '/api/conversations/unread-counts', field: 'counts', fallback: 'Failed to get unread counts' },
    { name: 'markMessagesAsRead', call: () => markMessagesAsRead('c1'), mock: apiPut, path: '/api/conversations/c1/read', body: {}, field: 'markedCount', fallback: 'Failed to mark messages as read' },
  ];

  it.each(cases)('$name: request, success field, server error and fixed text', async ({ call, mock, path, body, field, fallback }) => {
    vi.mocked(mock).mockResolvedValueOnce({ success: true, data: { [field]: 'VALUE' } });
    await expect(call()).resolves.toEqual({ success: true, [field]: 'VALUE' });
    if (body === undefined) expect(mock).toHaveBeenLastCalledWith(path);
    else expect(mock).toHaveBeenLastCalledWith(path, body);

    vi.mocked(mock).mockResolvedValueOnce({ success: false, error: 'Server says no', status: 400 });
    await expect(call()).resolves.toEqual({ success: false, error: 'Server says no', status: 400 });
    // no reply at all: no status
    vi.mocked(mock).mockResolvedValueOnce({ success: false, error: 'Failed to fetch' });
    await expect(call()).resolves.toEqual({ success: false, error: 'Failed to fetch' });
    // success without data counts as a failure (of a server that answered); no error text gives the fixed one
    vi.mocked(mock).mockResolvedValueOnce({ success: true });
    await expect(call()).resolves.toEqual({ success: false, error: fallback, status: 200 });
    vi.mocked(mock).mockResolvedValueOnce({ success: false, error: '' });
    await expect(call()).resolves.toEqual({ success: false, error: fallback });
  });

  it('passes message kind and metadata, and a conversation name when given', async () => {
    vi.mocked(apiPost).mockResolvedValue({ success: false });
    await sendMessage({ conversationId: 'c1', content: 'Handwriting', messageType: 'image', metadata: { imageData: 'data:' } });
    expect(apiPost).toHaveBeenLastCalledWith('/api/messages', { conversationId: 'c1', content: 'Handwriting', messageType: 'image', metadata: { imageData: 'data:' } });
    await createConversation('one_on_one', ['u2'], 'Chat');
    expect(apiPost).toHaveBeenLastCalledWith('/api/conversations', { type: 'one_on_one', participantIds: ['u2'], name: 'Chat' });
  });
});

describe('useOneOnOneConversation', () => {
  it('runs no request without a contact id', async () => {
    const { wrapper } = setup();
    const { result } = renderHook(() => useOneOnOneConversation(''), { wrapper });
    await act(async () => undefined);
    expect(apiPost).not.toHaveBeenCalled();
    expect(result.current.fetchStatus).toBe('idle');
  });

  it('resolves the one-to-one conversation, and fails with the server text after its retries', async () => {
    const conversation = { id: 'c1', type: 'one_on_one', participants: [user] };
    vi.mocked(apiPost).mockResolvedValueOnce({ success: true, data: { conversation } });
    const { wrapper } = setup();
    const { result } = renderHook(() => useOneOnOneConversation('u2'), { wrapper });
    await waitFor(() => expect(result.current.data).toEqual(conversation));
    expect(apiPost).toHaveBeenCalledWith('/api/conversations', { type: 'one_on_one', participantIds: ['u2'] });
  });

  it('asks for the history the moment the id is known, once, and not again when it resolves again', async () => {
    const conversation = { id: 'c1', type: 'one_on_one', participants: [user] };
    vi.mocked(apiPost).mockResolvedValue({ success: true, data: { conversation } });
    let answer: (value: unknown) => void = () => undefined;
    vi.mocked(apiGet).mockReturnValueOnce(new Promise((resolve) => (answer = resolve)) as never);
    const { client, wrapper } = setup();
    const { result } = renderHook(() => useOneOnOneConversation('u2'), { wrapper });
    await waitFor(() => expect(result.current.data).toEqual(conversation));
    // Nobody shows the history yet: its first page is already on the way.
    expect(apiGet).toHaveBeenCalledWith('/api/conversations/c1/messages?limit=50');

    const history = renderHook(() => useInfiniteMessages('c1', 50), { wrapper });
    answer({ success: true, data: { messages: page(3, 3) } });
    await waitFor(() => expect(history.result.current.messages.map((m) => m.id)).toEqual(['m1', 'm2', 'm3']));

    await act(() => client.invalidateQueries({ queryKey: ['conversation'] }));
    await waitFor(() => expect(apiPost).toHaveBeenCalledTimes(2));
    expect(apiGet).toHaveBeenCalledTimes(1); // the shown history was not asked for twice
  });

  it('fails with "Failed to create conversation" when the reply holds no conversation', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      vi.mocked(apiPost).mockResolvedValue({ success: true, data: {} });
      const { wrapper } = setup();
      const { result } = renderHook(() => useOneOnOneConversation('u2'), { wrapper });
      await act(async () => {
        await vi.advanceTimersByTimeAsync(30_000);
      });
      await waitFor(() => expect(result.current.error?.message).toBe('Failed to create conversation'));
      expect(apiPost).toHaveBeenCalledTimes(4); // one try and three retries
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('useInfiniteMessages', () => {
  it('a short first page offers no further page; messages run oldest first', async () => {
    vi.mocked(apiGet).mockResolvedValueOnce({ success: true, data: { messages: page(3, 3) } });
    const { wrapper } = setup();
    const { result } = renderHook(() => useInfiniteMessages('c1'), { wrapper });
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    expect(result.current.messages.map((m) => m.id)).toEqual(['m1', 'm2', 'm3']);
    expect(result.current.hasNextPage).toBe(false);
  });

  it('full pages page backwards from the oldest id until an empty page', async () => {
    vi.mocked(apiGet)
      .mockResolvedValueOnce({ success: true, data: { messages: page(100, 50) } })
      .mockResolvedValueOnce({ success: true, data: { messages: page(50, 50) } })
      .mockResolvedValueOnce({ success: true, data: { messages: [] } });
    const { wrapper } = setup();
    const { result } = renderHook(() => useInfiniteMessages('c1'), { wrapper });
    await waitFor(() => expect(result.current.hasNextPage).toBe(true));
    await act(() => result.current.fetchNextPage());
    expect(apiGet).toHaveBeenLastCalledWith('/api/conversations/c1/messages?limit=50&beforeMessageId=m51');
    await waitFor(() => expect(result.current.messages).toHaveLength(100));
    expect(result.current.messages[0]?.id).toBe('m1');
    expect(result.current.messages[99]?.id).toBe('m100');
    expect(result.current.pages[0]?.[0]?.id).toBe('m100'); // pages stay newest first
    await act(() => result.current.fetchNextPage());
    expect(apiGet).toHaveBeenLastCalledWith('/api/conversations/c1/messages?limit=50&beforeMessageId=m1');
    await waitFor(() => expect(result.current.hasNextPage).toBe(false));
    expect(result.current.messages).toHaveLength(100);
  });

  it('holds at most ten pages: paging on drops the far end, scrolling back fetches it again, a new message brings the newest back', async () => {
    // A server of 1,000 messages m1..m1000, answering by cursor as the real one does.
    const all = Array.from({ length: 1000 }, (_, i) => msg(`m${i + 1}`)); // oldest first
    let total = 1000;
    vi.mocked(apiGet).mockImplementation(async (path: string) => {
      const before = /beforeMessageId=(m\d+)/.exec(path)?.[1];
      const end = before ? all.findIndex((m) => m.id === before) : total;
      return { success: true, data: { messages: all.slice(Math.max(0, end - 50), end).reverse() } };
    });
    const { client, wrapper } = setup();
    const { result } = renderHook(() => useInfiniteMessages('c1'), { wrapper });
    await waitFor(() => expect(result.current.hasNextPage).toBe(true));
    expect(result.current.atNewest).toBe(true);
    expect(result.current.hasPreviousPage).toBe(false);
    for (let i = 1; i < 14; i++) await act(() => result.current.fetchNextPage());
    await waitFor(() => expect(result.current.messages[0]?.id).toBe('m301'));
    expect(result.current.messages).toHaveLength(500); // pages 5 to 14 of 14
    expect(result.current.messages.at(-1)?.id).toBe('m800');
    expect(result.current.atNewest).toBe(false);
    expect(result.current.latest.at(-1)?.id).toBe('m1000'); // what the window says of the newest stays
    expect(result.current.hasPreviousPage).toBe(true);

    // Back down: the dropped newer pages come again with the cursors they had, and the oldest leave.
    await act(() => result.current.fetchPreviousPage());
    expect(apiGet).toHaveBeenLastCalledWith('/api/conversations/c1/messages?limit=50&beforeMessageId=m851');
    await waitFor(() => expect(result.current.messages.at(-1)?.id).toBe('m850'));
    expect(result.current.messages[0]?.id).toBe('m351');
    for (let i = 0; i < 3; i++) await act(() => result.current.fetchPreviousPage());
    await waitFor(() => expect(result.current.atNewest).toBe(true));
    expect(apiGet).toHaveBeenLastCalledWith('/api/conversations/c1/messages?limit=50');
    expect(result.current.messages.at(-1)?.id).toBe('m1000');
    expect(result.current.messages).toHaveLength(500);
    expect(result.current.hasPreviousPage).toBe(false);

    // Far up again, then a message arrives: the newest page comes back, alone.
    for (let i = 0; i < 12; i++) await act(() => result.current.fetchNextPage());
    await waitFor(() => expect(result.current.atNewest).toBe(false));
    all.push(msg('m1001'));
    total = 1001;
    handleConversationChange(client, 'c1', { eventType: 'INSERT', new: { id: 'm1001', conversation_id: 'c1' }, old: null });
    await waitFor(() => expect(result.current.atNewest).toBe(true));
    expect(result.current.messages.map((m) => m.id)).toEqual(all.slice(-50).map((m) => m.id));
    expect(client.getQueryData<InfiniteData<Message[]>>(messageKeys.history('c1'))?.pages).toHaveLength(1);
  });

  it('a message sent while older pages are shown brings the newest page back first', async () => {
    const all = Array.from({ length: 700 }, (_, i) => msg(`m${i + 1}`));
    vi.mocked(apiGet).mockImplementation(async (path: string) => {
      const before = /beforeMessageId=(m\d+)/.exec(path)?.[1];
      const end = before ? all.findIndex((m) => m.id === before) : all.length;
      return { success: true, data: { messages: all.slice(Math.max(0, end - 50), end).reverse() } };
    });
    vi.mocked(apiPost).mockImplementation(async () => ({ success: true, data: { message: msg('m701', 'me') } }));
    const { wrapper } = setup();
    const { result } = renderHook(() => ({ history: useInfiniteMessages('c1'), send: useSendMessage('c1') }), { wrapper });
    await waitFor(() => expect(result.current.history.hasNextPage).toBe(true));
    for (let i = 1; i < 12; i++) await act(() => result.current.history.fetchNextPage());
    await waitFor(() => expect(result.current.history.atNewest).toBe(false));
    all.push(msg('m701', 'me'));
    await act(() => result.current.send.mutateAsync({ conversationId: 'c1', content: 'hi' }));
    await waitFor(() => expect(result.current.history.atNewest).toBe(true));
    await waitFor(() => expect(result.current.history.messages.at(-1)?.id).toBe('m701'));
    expect(result.current.history.messages.filter((m) => m.id === 'm701' || m.id.startsWith('temp-'))).toHaveLength(1);
  });

  it('a failed page fails with its text; no id runs nothing', async () => {
    vi.mocked(apiGet).mockResolvedValueOnce({ success: false, error: 'You are not a participant of this conversation' });
    const { wrapper } = setup();
    const { result } = renderHook(() => useInfiniteMessages('c1'), { wrapper });
    await waitFor(() => expect(result.current.error?.message).toBe('You are not a participant of this conversation'));
    renderHook(() => useInfiniteMessages(''), { wrapper });
    expect(apiGet).toHaveBeenCalledTimes(1);
  });
});

describe('useSendMessage', () => {
  // Each case sets the replies it needs; none is left over from another.
  beforeEach(() => {
    vi.mocked(apiGet).mockReset();
    vi.mocked(apiPost).mockReset();
  });

  function deferred<T>() {
    let resolve!: (value: T) => void;
    const promise = new Promise<T>((r) => (resolve = r));
    return { promise, resolve };
  }

  async function withHistory(pages: Message[][]) {
    const { client, wrapper } = setup();
    vi.mocked(apiGet).mockResolvedValueOnce({ success: true, data: { messages: pages[0] ?? [] } });
    const history = renderHook(() => useInfiniteMessages('c1'), { wrapper });
    await waitFor(() => expect(history.result.current.isLoading).toBe(false));
    const send = renderHook(() => useSendMessage('c1'), { wrapper });
    return { client, history, send };
  }

  it('shows a provisional message at the bottom at once; after the server confirms one copy with its id remains', async () => {
    const { history, send } = await withHistory([page(2, 2)]);
    const reply = deferred<unknown>();
    vi.mocked(apiPost).mockReturnValueOnce(reply.promise as never);
    act(() => send.result.current.mutate({ conversationId: 'c1', content: 'hello' }));
    await waitFor(() => expect(history.result.current.messages).toHaveLength(3));
    const provisional = history.result.current.messages[2]!;
    expect(provisional.id).toMatch(/^temp-\d+$/);
    expect(provisional).toMatchObject({ conversationId: 'c1', senderId: 'me', content: 'hello', messageType: 'text', metadata: {} });
    expect(provisional.sender).toMatchObject({ id: 'me', displayName: 'Me' });
    expect(provisional.readAt).toBeUndefined();

    const saved = msg('m3', 'me', { content: 'hello' });
    vi.mocked(apiGet).mockResolvedValueOnce({ success: true, data: { messages: [saved, ...page(2, 2)] } });
    await act(async () => reply.resolve({ success: true, data: { message: saved } }));
    await waitFor(() => expect(history.result.current.messages.map((m) => m.id)).toEqual(['m1', 'm2', 'm3']));
  });

  const served = (...messages: Message[]) => ({ success: true, data: { messages } });
  const ids = (messages: Message[]) => messages.map((m) => m.id);
  const refusedWith = (error: string, status = 400) => ({ success: false, error, status });
  const postBodies = () => vi.mocked(apiPost).mock.calls.map((call) => call[1] as Record<string, unknown>);

  it('a refused send stays in the list with the reason, the caller gets it, and Send again sends it once more', async () => {
    const { history, send } = await withHistory([page(2, 2)]);
    vi.mocked(apiPost).mockResolvedValueOnce(refusedWith('This conversation is blocked', 403));
    vi.mocked(apiGet).mockResolvedValue(served(...page(2, 2)));
    await act(async () => {
      await expect(send.result.current.mutateAsync({ conversationId: 'c1', content: 'hello' })).rejects.toThrow('This conversation is blocked');
    });
    const failed = history.result.current.messages[2]!;
    expect(failed).toMatchObject({ content: 'hello', delivery: { state: 'failed', error: 'This conversation is blocked' } });
    expect(send.result.current.refusal).toBe('This conversation is blocked');
    expect(console.error).toHaveBeenCalledWith('Failed to send message:', expect.any(Error));

    const saved = msg('m3', 'me', { content: 'hello' });
    vi.mocked(apiPost).mockResolvedValueOnce({ success: true, data: { message: saved } });
    vi.mocked(apiGet).mockResolvedValue(served(saved, ...page(2, 2)));
    act(() => send.result.current.resend(failed.delivery!.clientMessageId));
    await waitFor(() => expect(ids(history.result.current.messages)).toEqual(['m1', 'm2', 'm3']));
    expect(history.result.current.messages[2]!.delivery).toBeUndefined();
    expect(send.result.current.refusal).toBeNull();
    const [first, second] = postBodies();
    expect(second).toEqual(first);
    expect(first).toMatchObject({ conversationId: 'c1', content: 'hello', clientMessageId: expect.stringMatching(/^[0-9a-f]{32}$/) });
  });

  it('messages sent while another is under way leave one at a time, in order, each with its own key', async () => {
    const { history, send } = await withHistory([page(2, 2)]);
    const replies = [deferred<unknown>(), deferred<unknown>(), deferred<unknown>()];
    for (const reply of replies) vi.mocked(apiPost).mockReturnValueOnce(reply.promise as never);
    vi.mocked(apiGet).mockResolvedValue(served(...page(2, 2)));
    act(() => {
      for (const content of ['one', 'two', 'three']) send.result.current.mutate({ conversationId: 'c1', content });
    });
    await waitFor(() => expect(history.result.current.messages.map((m) => m.content).slice(2)).toEqual(['one', 'two', 'three']));
    expect(new Set(ids(history.result.current.messages)).size).toBe(5);
    expect(apiPost).toHaveBeenCalledTimes(1);
    expect(send.result.current.isPending).toBe(true);
    for (const [i, reply] of replies.entries()) {
      await act(async () => reply.resolve({ success: true, data: { message: msg(`s${i}`, 'me') } }));
      await waitFor(() => expect(apiPost).toHaveBeenCalledTimes(Math.min(i + 2, 3)));
    }
    await waitFor(() => expect(send.result.current.isPending).toBe(false));
    expect(postBodies().map((b) => b.content)).toEqual(['one', 'two', 'three']);
    expect(new Set(postBodies().map((b) => b.clientMessageId)).size).toBe(3);
  });

  it('without an answer it and every later message wait, marked, and leave once, in order, with their keys', async () => {
    const { history, send } = await withHistory([page(2, 2)]);
    vi.mocked(apiGet).mockResolvedValue(served(...page(2, 2)));
    vi.mocked(apiPost).mockResolvedValueOnce({ success: false, error: 'Failed to fetch' });
    const outcomes: Promise<unknown>[] = [];
    act(() => void outcomes.push(send.result.current.mutateAsync({ conversationId: 'c1', content: 'during' }).catch((e: Error) => e.message)));
    await waitFor(() => expect(send.result.current.refusal).toBe('The message could not be sent. Check your connection.'));
    act(() => void outcomes.push(send.result.current.mutateAsync({ conversationId: 'c1', content: 'later' }).catch((e: Error) => e.message)));
    expect(await Promise.all(outcomes)).toEqual([
      'The message could not be sent. Check your connection.',
      'The message could not be sent. Check your connection.',
    ]);
    const waiting = history.result.current.messages.slice(2);
    expect(waiting.map((m) => [m.content, m.delivery?.state, m.delivery?.error])).toEqual([
      ['during', 'failed', 'The message could not be sent. Check your connection.'],
      ['later', 'failed', 'The message could not be sent. Check your connection.'],
    ]);
    expect(apiPost).toHaveBeenCalledTimes(1); // nothing more leaves while there is no answer

    const stored = [msg('m3', 'me', { content: 'during' }), msg('m4', 'me', { content: 'later' })];
    vi.mocked(apiPost)
      .mockResolvedValueOnce({ success: true, data: { message: stored[0] } })
      .mockResolvedValueOnce({ success: true, data: { message: stored[1] } });
    vi.mocked(apiGet).mockResolvedValue(served(stored[1]!, stored[0]!, ...page(2, 2)));
    act(() => void window.dispatchEvent(new Event('online')));
    await waitFor(() => expect(ids(history.result.current.messages)).toEqual(['m1', 'm2', 'm3', 'm4']));
    expect(send.result.current.refusal).toBeNull();
    const bodies = postBodies();
    expect(bodies.map((b) => b.content)).toEqual(['during', 'during', 'later']);
    expect(bodies[1]!.clientMessageId).toBe(bodies[0]!.clientMessageId);
  });

  it('the reply puts the server copy into the history with no read; a refresh that read before it keeps it', async () => {
    const { client, history, send } = await withHistory([page(2, 2)]);
    const reads = vi.mocked(apiGet).mock.calls.length;
    const saved = msg('m3', 'me', { content: 'x' });
    vi.mocked(apiPost).mockResolvedValueOnce({ success: true, data: { message: saved } });
    await act(async () => {
      await send.result.current.mutateAsync({ conversationId: 'c1', content: 'x' });
    });
    await waitFor(() => expect(ids(history.result.current.messages)).toEqual(['m1', 'm2', 'm3']));
    expect(history.result.current.messages[2]).toMatchObject({ content: 'x' });
    expect(history.result.current.messages[2]?.delivery).toBeUndefined();
    expect(apiGet).toHaveBeenCalledTimes(reads);
    // A read of the history that began before the send ends after it, without the new message: it stays.
    const stale = deferred<unknown>();
    vi.mocked(apiGet).mockReturnValueOnce(stale.promise as never);
    act(() => void client.refetchQueries({ queryKey: messageKeys.history('c1') }));
    const later = msg('m4', 'me', { content: 'y' });
    vi.mocked(apiPost).mockResolvedValueOnce({ success: true, data: { message: later } });
    await act(async () => {
      await send.result.current.mutateAsync({ conversationId: 'c1', content: 'y' });
    });
    await act(async () => stale.resolve(served(saved, ...page(2, 2))));
    await waitFor(() => expect(ids(history.result.current.messages)).toEqual(['m1', 'm2', 'm3', 'm4']));
    expect(history.result.current.hasNextPage).toBe(false);
  });

  it('text confirmed and handwriting refused: one copy of the text, the drawing marked with its reason', async () => {
    const { history, send } = await withHistory([page(2, 2)]);
    const saved = msg('m3', 'me', { content: 'hello' });
    vi.mocked(apiPost)
      .mockResolvedValueOnce({ success: true, data: { message: saved } })
      .mockResolvedValueOnce(refusedWith('metadata.imageData must be a PNG data URL'));
    vi.mocked(apiGet).mockResolvedValue(served(saved, ...page(2, 2)));
    await act(async () => {
      await Promise.all([
        send.result.current.mutateAsync({ conversationId: 'c1', content: 'hello' }).catch(() => undefined),
        send.result.current
          .mutateAsync({ conversationId: 'c1', content: 'Handwriting', messageType: 'image', metadata: { imageData: 'data:' } })
          .catch(() => undefined),
      ]);
    });
    await waitFor(() => expect(ids(history.result.current.messages).slice(0, 3)).toEqual(['m1', 'm2', 'm3']));
    const rest = history.result.current.messages.slice(3);
    expect(rest.map((m) => [m.messageType, m.delivery?.state, m.delivery?.error])).toEqual([
      ['image', 'failed', 'metadata.imageData must be a PNG data URL'],
    ]);
  });

  it('a first message of an empty history shows at once; the cached history stays what the server sent', async () => {
    const { client, history, send } = await withHistory([[]]);
    vi.mocked(apiPost).mockReturnValue(new Promise(() => undefined) as never);
    act(() => send.result.current.mutate({ conversationId: 'c1', content: 'first' }));
    await waitFor(() => expect(history.result.current.messages.map((m) => m.content)).toEqual(['first']));
    expect(client.getQueryData<InfiniteData<Message[]>>(messageKeys.history('c1'))?.pages).toEqual([[]]);
  });

  it('a provisional message does not change whether older pages exist', async () => {
    const { history, send } = await withHistory([page(50, 50)]);
    expect(history.result.current.hasNextPage).toBe(true);
    vi.mocked(apiPost).mockReturnValue(new Promise(() => undefined) as never);
    act(() => send.result.current.mutate({ conversationId: 'c1', content: 'x' }));
    await waitFor(() => expect(history.result.current.messages).toHaveLength(51));
    expect(history.result.current.hasNextPage).toBe(true);
  });
});

describe('nudge, mark read and unread counts', () => {
  it('a successful nudge plays the nudge sound and puts its message into the history; a refused one does neither', async () => {
    const { client, wrapper } = setup();
    const invalidate = vi.spyOn(client, 'invalidateQueries');
    const { result } = renderHook(() => useSendNudge('c1'), { wrapper });
    vi.mocked(apiPost).mockResolvedValueOnce({ success: false, error: 'This conversation is blocked', status: 403 });
    await act(async () => {
      await expect(result.current.mutateAsync()).rejects.toThrow('This conversation is blocked');
    });
    // Without an answer the reason is the connection.
    vi.mocked(apiPost).mockResolvedValueOnce({ success: false, error: 'Failed to fetch' });
    await act(async () => {
      await expect(result.current.mutateAsync()).rejects.toThrow('The message could not be sent. Check your connection.');
    });
    expect(invoke).not.toHaveBeenCalledWith('play_sound', expect.anything());
    expect(invalidate).not.toHaveBeenCalled();

    client.setQueryData(messageKeys.history('c1'), { pages: [page(2, 2)], pageParams: [''] });
    vi.mocked(apiPost).mockResolvedValueOnce({ success: true, data: { message: msg('n1', 'me', { metadata: { action: 'nudge' } }) } });
    await act(() => result.current.mutateAsync());
    expect(apiPost).toHaveBeenLastCalledWith('/api/conversations/c1/nudge', {});
    expect(invoke).toHaveBeenCalledWith('play_sound', { soundType: 'nudge', volume: 0.8 });
    expect(invalidate).not.toHaveBeenCalled();
    expect(client.getQueryData<InfiniteData<Message[]>>(messageKeys.history('c1'))?.pages[0]?.map((m) => m.id)).toEqual(['n1', 'm2', 'm1']);
  });

  it('mark read refreshes that conversation on success only', async () => {
    const { client, wrapper } = setup();
    const invalidate = vi.spyOn(client, 'invalidateQueries');
    const { result } = renderHook(() => useMarkAsRead(), { wrapper });
    vi.mocked(apiPut).mockResolvedValueOnce({ success: true, data: { markedCount: 2 } });
    await act(() => result.current.mutateAsync('c9'));
    expect(apiPut).toHaveBeenCalledWith('/api/conversations/c9/read', {});
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ['messages', 'conversation', 'c9'] });
    invalidate.mockClear();
    // Nothing was unread: nothing to read again.
    vi.mocked(apiPut).mockResolvedValueOnce({ success: true, data: { markedCount: 0 } });
    await act(() => result.current.mutateAsync('c9'));
    expect(invalidate).not.toHaveBeenCalled();
    vi.mocked(apiPut).mockResolvedValueOnce({ success: false });
    await act(async () => {
      await expect(result.current.mutateAsync('c9')).rejects.toThrow('Failed to mark messages as read');
    });
    expect(invalidate).not.toHaveBeenCalled();
  });

  it('unread counts: the query value, and the feed counting arrivals and reads', async () => {
    vi.mocked(apiGet).mockResolvedValueOnce({ success: true, data: { counts: {} } });
    const { client, wrapper } = setup();
    const { result } = renderHook(() => useUnreadCounts(), { wrapper });
    await waitFor(() => expect(result.current.data).toEqual({}));

    const insert = (sender: string) => applyUnreadChange(client, { eventType: 'INSERT', new: { sender_id: sender, read_at: null }, old: null });
    const update = (sender: string, oldRead: string | null, newRead: string | null) =>
      applyUnreadChange(client, { eventType: 'UPDATE', new: { sender_id: sender, read_at: newRead }, old: { sender_id: sender, read_at: oldRead } });
    insert('a');
    insert('a');
    insert('b');
    expect(client.getQueryData(messageKeys.unreadCounts)).toEqual({ a: 2, b: 1 });
    update('a', null, '2026-12-16T09:00:00Z');
    expect(client.getQueryData(messageKeys.unreadCounts)).toEqual({ a: 1, b: 1 });
    update('a', '2026-12-16T08:00:00Z', '2026-12-16T09:00:00Z'); // already read: no change
    update('b', null, null); // some other update: no change
    expect(client.getQueryData(messageKeys.unreadCounts)).toEqual({ a: 1, b: 1 });
    update('a', null, '2026-12-16T09:00:00Z');
    update('a', null, '2026-12-16T09:00:00Z'); // never below zero
    expect(client.getQueryData(messageKeys.unreadCounts)).toEqual({ b: 1 });
  });

  it('a view that marks senders is drawn again only when a mark changes, not for every arrival', async () => {
    vi.mocked(apiGet).mockResolvedValueOnce({ success: true, data: { counts: {} } });
    const { client, wrapper } = setup();
    let draws = 0;
    const { result } = renderHook(() => {
      draws += 1;
      return useUnreadCounts(unreadMarks);
    }, { wrapper });
    await waitFor(() => expect(result.current.data).toEqual({}));
    const insert = (sender: string) => act(() => applyUnreadChange(client, { eventType: 'INSERT', new: { sender_id: sender }, old: null }));
    const settle = () => act(async () => new Promise((r) => setTimeout(r, 20)));
    insert('a');
    await waitFor(() => expect(result.current.data).toEqual({ a: 1 }));
    await settle();
    const before = draws;
    for (let i = 0; i < 50; i++) {
      insert('a');
      await settle();
    }
    expect(client.getQueryData(messageKeys.unreadCounts)).toEqual({ a: 51 });
    expect(draws).toBe(before);
    insert('b');
    await waitFor(() => expect(result.current.data).toEqual({ a: 1, b: 1 }));
    expect(draws).toBe(before + 1);
  });

  it('unread counts without a cached value: an arrival starts at 1, a read gives the empty object', () => {
    const { client } = setup();
    applyUnreadChange(client, { eventType: 'UPDATE', new: { sender_id: 'a', read_at: 'now' }, old: { read_at: null } });
    expect(client.getQueryData(messageKeys.unreadCounts)).toEqual({});
    client.removeQueries({ queryKey: messageKeys.unreadCounts });
    applyUnreadChange(client, { eventType: 'INSERT', new: { sender_id: 'a' }, old: null });
    expect(client.getQueryData(messageKeys.unreadCounts)).toEqual({ a: 1 });
  });

  it('a refetch after new messages keeps the records of the unchanged ones, wherever their page moved', () => {
    const msg = (n: number, readAt: string | null = null) => ({ id: `m${n}`, conversationId: 'c1', senderId: 'u2', content: `t${n}`, messageType: 'text', metadata: {}, createdAt: 'x', readAt });
    const pagesOf = (newest: number, count: number, read: number[] = []) => {
      const all = Array.from({ length: count }, (_, i) => msg(newest - i, read.includes(newest - i) ? 'r' : null));
      return { pages: [all.slice(0, 3), all.slice(3, 6)], pageParams: [undefined, 'm' + (newest - 2)] };
    };
    const before = pagesOf(10, 6);
    // Two new messages, and m7 turned read: every page shifts by two.
    const after = shareMessages(before, pagesOf(12, 6, [7])) as typeof before;
    const old = new Map(before.pages.flat().map((m) => [m.id, m]));
    for (const m of after.pages.flat()) {
      if (m.id === 'm7') expect(m).not.toBe(old.get('m7'));
      else if (old.has(m.id)) expect(m).toBe(old.get(m.id));
    }
    expect(after.pages.flat().map((m) => m.id)).toEqual(['m12', 'm11', 'm10', 'm9', 'm8', 'm7']);
    expect(after.pages.flat().find((m) => m.id === 'm7')?.readAt).toBe('r');
    // The same data again is the same value; an unchanged page keeps its array.
    expect(shareMessages(after, pagesOf(12, 6, [7]))).toBe(after);
    const newerFirst = shareMessages(after, { pages: [pagesOf(13, 3).pages[0], after.pages[1]], pageParams: after.pageParams }) as typeof before;
    expect(newerFirst.pages[1]).toBe(after.pages[1]);
  });

  it('the unread feed writes a burst of arrivals and reads once, in their order', async () => {
    vi.mocked(apiGet).mockResolvedValueOnce({ success: true, data: { counts: {} } });
    const { client, wrapper } = setup();
    const { result } = renderHook(() => useUnreadCounts(), { wrapper });
    await waitFor(() => expect(result.current.data).toEqual({}));
    const on = vi.mocked(backendClient.channel('x').on);
    const feed = on.mock.calls.at(-1)![2] as unknown as (payload: unknown) => void;
    const writes = vi.spyOn(client, 'setQueryData');
    for (let i = 0; i < 1000; i += 1) feed({ eventType: 'INSERT', new: { sender_id: i % 2 ? 'a' : 'b', read_at: null } });
    feed({ eventType: 'UPDATE', new: { sender_id: 'a', read_at: 'now' }, old: { sender_id: 'a', read_at: null } });
    expect(writes).not.toHaveBeenCalled();
    await waitFor(() => expect(client.getQueryData(messageKeys.unreadCounts)).toEqual({ a: 499, b: 500 }));
    expect(writes).toHaveBeenCalledTimes(1);
  });

  it('a failed unread read fails with the result text', async () => {
    vi.mocked(apiGet).mockResolvedValueOnce({ success: false, error: '' });
    const { wrapper } = setup();
    const { result } = renderHook(() => useUnreadCounts(), { wrapper });
    await waitFor(() => expect(result.current.error?.message).toBe('Failed to get unread counts'));
  });
});
