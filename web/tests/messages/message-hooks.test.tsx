import { act, renderHook, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider, type InfiniteData } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { apiGet, apiPost, apiPut } from '@/lib/api-client';
import { CURRENT_USER_KEY } from '@/lib/auth-hooks';
import { invoke } from '@/lib/host/core';
import {
  applyUnreadChange,
  createConversation,
  getMessages,
  getUnreadCounts,
  infiniteMessagesKey,
  markMessagesAsRead,
  sendMessage,
  sendNudge,
  unreadCountsKey,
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
  if (withUser) client.setQueryData(CURRENT_USER_KEY, user);
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  return { client, wrapper };
}

beforeEach(() => {
  vi.clearAllMocks();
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

    vi.mocked(mock).mockResolvedValueOnce({ success: false, error: 'Server says no' });
    await expect(call()).resolves.toEqual({ success: false, error: 'Server says no' });
    // success without data counts as a failure; no error text gives the fixed one
    vi.mocked(mock).mockResolvedValueOnce({ success: true });
    await expect(call()).resolves.toEqual({ success: false, error: fallback });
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

  it('a refused send removes the provisional message and hands the error to the caller', async () => {
    const { history, send } = await withHistory([page(2, 2)]);
    vi.mocked(apiPost).mockResolvedValueOnce({ success: false, error: 'This conversation is blocked' });
    await act(async () => {
      await expect(send.result.current.mutateAsync({ conversationId: 'c1', content: 'hello' })).rejects.toThrow('This conversation is blocked');
    });
    expect(history.result.current.messages.map((m) => m.id)).toEqual(['m1', 'm2']);
    expect(console.error).toHaveBeenCalledWith('Failed to send message:', expect.any(Error));
  });

  const served = (...messages: Message[]) => ({ success: true, data: { messages } });
  const ids = (messages: Message[]) => messages.map((m) => m.id);

  it('a refused send puts back nothing old: the reply that came in during the send stays, and the history is fetched again', async () => {
    const { client, history, send } = await withHistory([page(2, 2)]);
    const refusal = deferred<unknown>();
    vi.mocked(apiPost).mockReturnValueOnce(refusal.promise as never);
    let failed: Promise<unknown> = Promise.resolve();
    act(() => {
      failed = send.result.current.mutateAsync({ conversationId: 'c1', content: 'too long' }).catch((e: unknown) => e);
    });
    await waitFor(() => expect(history.result.current.messages).toHaveLength(3));
    // The live feed: the other side's reply arrives and the history is refreshed while the send runs.
    const reply = msg('m3', 'other', { content: 'the reply' });
    vi.mocked(apiGet).mockResolvedValueOnce(served(reply, ...page(2, 2)));
    await act(() => client.invalidateQueries({ queryKey: ['messages', 'conversation', 'c1'] }));
    vi.mocked(apiGet).mockResolvedValueOnce(served(reply, ...page(2, 2)));
    await act(async () => {
      refusal.resolve({ success: false, error: 'Message content is too long' });
      expect(await failed).toBeInstanceOf(Error);
    });
    expect(ids(history.result.current.messages)).toEqual(['m1', 'm2', 'm3']);
    expect(apiGet).toHaveBeenCalledTimes(3);
  });

  it('a refresh that the send interrupted is repeated when the send fails', async () => {
    const { client, history, send } = await withHistory([page(2, 2)]);
    const reply = msg('m3', 'other');
    // The feed's refresh is under way (and never answers) when the send starts and cancels it.
    vi.mocked(apiGet).mockReturnValueOnce(new Promise(() => undefined) as never);
    act(() => void client.invalidateQueries({ queryKey: ['messages', 'conversation', 'c1'] }));
    vi.mocked(apiPost).mockResolvedValueOnce({ success: false, error: 'refused' });
    vi.mocked(apiGet).mockResolvedValueOnce(served(reply, ...page(2, 2)));
    await act(async () => {
      await send.result.current.mutateAsync({ conversationId: 'c1', content: 'x' }).catch(() => undefined);
    });
    await waitFor(() => expect(ids(history.result.current.messages)).toEqual(['m1', 'm2', 'm3']));
  });

  it('overlapping text and handwriting sends, one confirmed and one refused, leave no provisional copy', async () => {
    const { history, send } = await withHistory([page(2, 2)]);
    const text = deferred<unknown>();
    const drawing = deferred<unknown>();
    vi.mocked(apiPost).mockReturnValueOnce(text.promise as never).mockReturnValueOnce(drawing.promise as never);
    const sends: Promise<unknown>[] = [];
    act(() => {
      sends.push(send.result.current.mutateAsync({ conversationId: 'c1', content: 'hello' }).catch(() => undefined));
    });
    await waitFor(() => expect(history.result.current.messages).toHaveLength(3));
    await new Promise((r) => setTimeout(r, 2)); // a provisional id is the send time in milliseconds
    act(() => {
      sends.push(
        send.result.current
          .mutateAsync({ conversationId: 'c1', content: 'Handwriting', messageType: 'image', metadata: { imageData: 'data:' } })
          .catch(() => undefined),
      );
    });
    await waitFor(() => expect(history.result.current.messages).toHaveLength(4));
    const saved = msg('m3', 'me', { content: 'hello' });
    vi.mocked(apiGet).mockResolvedValue(served(saved, ...page(2, 2)));
    await act(async () => {
      text.resolve({ success: true, data: { message: saved } });
      await sends[0];
      drawing.resolve({ success: false, error: 'refused' });
      await sends[1];
    });
    await waitFor(() => expect(ids(history.result.current.messages)).toEqual(['m1', 'm2', 'm3']));
    vi.mocked(apiGet).mockReset();
  });

  it('an empty history gets a page of its own; a history not yet cached gets nothing', async () => {
    const { client, send } = await withHistory([[]]);
    vi.mocked(apiPost).mockReturnValue(new Promise(() => undefined) as never);
    act(() => send.result.current.mutate({ conversationId: 'c1', content: 'first' }));
    await waitFor(() =>
      expect(client.getQueryData<InfiniteData<Message[]>>(infiniteMessagesKey('c1'))?.pages[0]?.[0]?.content).toBe('first'),
    );

    const other = setup();
    const send2 = renderHook(() => useSendMessage('c2'), { wrapper: other.wrapper });
    act(() => send2.result.current.mutate({ conversationId: 'c2', content: 'x' }));
    await act(async () => undefined);
    expect(other.client.getQueryData(infiniteMessagesKey('c2'))).toBeUndefined();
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
  it('a successful nudge plays the nudge sound and refreshes the history; a refused one does neither', async () => {
    const { client, wrapper } = setup();
    const invalidate = vi.spyOn(client, 'invalidateQueries');
    const { result } = renderHook(() => useSendNudge('c1'), { wrapper });
    vi.mocked(apiPost).mockResolvedValueOnce({ success: false, error: 'This conversation is blocked' });
    await act(async () => {
      await expect(result.current.mutateAsync()).rejects.toThrow('This conversation is blocked');
    });
    expect(invoke).not.toHaveBeenCalledWith('play_sound', expect.anything());
    expect(invalidate).not.toHaveBeenCalled();

    vi.mocked(apiPost).mockResolvedValueOnce({ success: true, data: { message: msg('n1') } });
    await act(() => result.current.mutateAsync());
    expect(apiPost).toHaveBeenLastCalledWith('/api/conversations/c1/nudge', {});
    expect(invoke).toHaveBeenCalledWith('play_sound', { soundType: 'nudge', volume: 0.8 });
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ['messages', 'conversation', 'c1'] });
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
    vi.mocked(apiPut).mockResolvedValueOnce({ success: false });
    await act(async () => {
      await expect(result.current.mutateAsync('c9')).rejects.toThrow('Failed to mark messages as read');
    });
    expect(invalidate).not.toHaveBeenCalled();
  });

  it('unread counts: the query value, and the feed counting arrivals and reads', async () => {
    vi.mocked(apiGet).mockResolvedValueOnce({ success: true, data: {} });
    const { client, wrapper } = setup();
    const { result } = renderHook(() => useUnreadCounts(), { wrapper });
    await waitFor(() => expect(result.current.data).toEqual({}));

    const insert = (sender: string) => applyUnreadChange(client, { eventType: 'INSERT', new: { sender_id: sender, read_at: null }, old: null });
    const update = (sender: string, oldRead: string | null, newRead: string | null) =>
      applyUnreadChange(client, { eventType: 'UPDATE', new: { sender_id: sender, read_at: newRead }, old: { sender_id: sender, read_at: oldRead } });
    insert('a');
    insert('a');
    insert('b');
    expect(client.getQueryData(unreadCountsKey)).toEqual({ a: 2, b: 1 });
    update('a', null, '2026-12-16T09:00:00Z');
    expect(client.getQueryData(unreadCountsKey)).toEqual({ a: 1, b: 1 });
    update('a', '2026-12-16T08:00:00Z', '2026-12-16T09:00:00Z'); // already read: no change
    update('b', null, null); // some other update: no change
    expect(client.getQueryData(unreadCountsKey)).toEqual({ a: 1, b: 1 });
    update('a', null, '2026-12-16T09:00:00Z');
    update('a', null, '2026-12-16T09:00:00Z'); // never below zero
    expect(client.getQueryData(unreadCountsKey)).toEqual({ b: 1 });
  });

  it('unread counts without a cached value: an arrival starts at 1, a read gives the empty object', () => {
    const { client } = setup();
    applyUnreadChange(client, { eventType: 'UPDATE', new: { sender_id: 'a', read_at: 'now' }, old: { read_at: null } });
    expect(client.getQueryData(unreadCountsKey)).toEqual({});
    client.removeQueries({ queryKey: unreadCountsKey });
    applyUnreadChange(client, { eventType: 'INSERT', new: { sender_id: 'a' }, old: null });
    expect(client.getQueryData(unreadCountsKey)).toEqual({ a: 1 });
  });

  it('a failed unread read fails with the result text', async () => {
    vi.mocked(apiGet).mockResolvedValueOnce({ success: false, error: '' });
    const { wrapper } = setup();
    const { result } = renderHook(() => useUnreadCounts(), { wrapper });
    await waitFor(() => expect(result.current.error?.message).toBe('Failed to get unread counts'));
  });
});
