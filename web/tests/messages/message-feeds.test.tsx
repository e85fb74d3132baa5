import { act, render, renderHook, screen } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { backendClient } from '@/lib/backend-client';
import { apiGet } from '@/lib/api-client';
import { authKeys } from '@/lib/auth-hooks';
import {
  TypingIndicator,
  TypingService,
  extractTypingUsers,
  handleConversationChange,
  handleIncomingMessage,
  incomingMessageFlow,
  nameSender,
  rowToMessage,
  typingNames,
  typingText,
  FRAME_FALLBACK_MS,
  useConversationMessages,
  useGlobalMessageListener,
  useParticipantsRefresh,
  useTyping,
  type IncomingMessageDeps,
} from '@/features/messages';

vi.setConfig({ testTimeout: 30_000 });

type Handler = (payload: unknown) => void;
interface FakeChannel {
  name: string;
  options: unknown;
  bindings: Array<{ type: string; filter: Record<string, string>; handler: Handler }>;
  statusCallback?: (status: string) => void;
  state: Record<string, unknown[]>;
  track: ReturnType<typeof vi.fn>;
  on(type: string, filter: Record<string, string>, handler: Handler): FakeChannel;
  subscribe(cb?: (status: string) => void): FakeChannel;
  presenceState(): Record<string, unknown[]>;
}
const channels = vi.hoisted(() => [] as FakeChannel[]);

vi.mock('@/lib/backend-client', () => ({
  backendClient: {
    channel: vi.fn((name: string, options?: unknown) => {
      const channel: FakeChannel = {
        name,
        options,
        bindings: [],
        state: {},
        track: vi.fn(async () => 'ok'),
        on(type, filter, handler) {
          this.bindings.push({ type, filter, handler });
          return this;
        },
        subscribe(cb) {
          this.statusCallback = cb;
          return this;
        },
        presenceState() {
          return this.state;
        },
      };
      channels.push(channel);
      return channel;
    }),
    removeChannel: vi.fn(async () => 'ok'),
  },
}));
vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn(), apiPost: vi.fn(), apiPut: vi.fn() }));
vi.mock('@/lib/host/core', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/lib/host/core')>()),
  invoke: vi.fn(async () => null),
}));
vi.mock('@/lib/host/event', () => ({ emit: vi.fn(async () => undefined), listen: vi.fn(async () => () => undefined) }));

function setup(user: unknown = { id: 'me', username: 'me', displayName: 'Me' }) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  client.setQueryData(authKeys.currentUser, user);
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  return { client, wrapper };
}
const lastChannel = () => channels[channels.length - 1]!;

beforeEach(() => {
  channels.length = 0;
  vi.clearAllMocks();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('change-feed rows', () => {
  it('maps a snake_case row to a message record; a metadata text is parsed, a bad one is empty', () => {
    expect(
      rowToMessage({ id: 'm1', conversation_id: 'c1', sender_id: 'u2', content: 'hi', message_type: 'wink', metadata: { winkUrl: '/w.gif' }, created_at: 't', read_at: null }),
    ).toEqual({ id: 'm1', conversationId: 'c1', senderId: 'u2', content: 'hi', messageType: 'wink', metadata: { winkUrl: '/w.gif' }, createdAt: 't', readAt: null });
    expect(rowToMessage({ id: 'm2', metadata: '{"action":"nudge"}', read_at: 'r' })).toMatchObject({ metadata: { action: 'nudge' }, readAt: 'r', messageType: 'text' });
    expect(rowToMessage({ id: 'm3', metadata: '{oops' }).metadata).toEqual({});
  });

  const held = (client: QueryClient) =>
    client.getQueryData<{ pages: Array<Array<{ id: string; readAt?: unknown; live?: boolean }>> }>(['messages', 'conversation', 'c1', 'infinite']);
  const cached = (client: QueryClient, ids: string[]) =>
    client.setQueryData(['messages', 'conversation', 'c1', 'infinite'], {
      pages: [ids.map((id) => rowToMessage({ id, conversation_id: 'c1', sender_id: 'u2', content: id, created_at: '2026-12-16T09:00:00Z' }))],
      pageParams: [''],
    });

  it('the conversation feed joins its filtered channel, hands inserts over and puts each row into the cached history, with no read', () => {
    vi.useFakeTimers();
    const { client, wrapper } = setup();
    cached(client, ['m0']);
    const invalidate = vi.spyOn(client, 'invalidateQueries');
    const onInsert = vi.fn();
    const { unmount } = renderHook(() => useConversationMessages('c1', onInsert), { wrapper });
    const channel = lastChannel();
    expect(channel.name).toBe('conversation-messages-c1');
    expect(channel.bindings[0]?.filter).toEqual({ event: '*', schema: 'public', table: 'messages', filter: 'conversation_id=eq.c1' });
    const handler = channel.bindings[0]!.handler;
    const row = { id: 'm1', conversation_id: 'c1', sender_id: 'u2', message_type: 'wink', metadata: { winkUrl: '/w.gif', winkType: 'gif' }, created_at: '2026-12-16T09:01:00Z', read_at: null };
    handler({ eventType: 'INSERT', new: row, old: {} });
    expect(held(client)?.pages[0]?.map((m) => m.id)).toEqual(['m1', 'm0']);
    expect(held(client)?.pages[0]?.[0]).toMatchObject({ id: 'm1', messageType: 'wink', live: true });
    // The same row again (a repeated frame) is held once.
    handler({ eventType: 'INSERT', new: row, old: {} });
    expect(held(client)?.pages[0]).toHaveLength(2);
    expect(onInsert).toHaveBeenCalledTimes(2);
    expect(onInsert.mock.calls[0]?.[0]).toMatchObject({ id: 'm1', senderId: 'u2', messageType: 'wink', metadata: { winkUrl: '/w.gif' } });
    // A read mark changes the row in place once the burst settles.
    handler({ eventType: 'UPDATE', new: { ...row, read_at: 'now' }, old: row });
    expect(held(client)?.pages[0]?.[0]?.readAt).toBeNull();
    vi.advanceTimersByTime(1000);
    expect(held(client)?.pages[0]?.[0]).toMatchObject({ id: 'm1', readAt: 'now', live: true });
    expect(invalidate).not.toHaveBeenCalled();
    expect(apiGet).not.toHaveBeenCalled();
    unmount();
    expect(backendClient.removeChannel).toHaveBeenCalledWith(channel);
    vi.useRealTimers();
  });

  it('a burst of read updates is written once it settles, at least once a second, and never after leaving', () => {
    vi.useFakeTimers();
    const { client, wrapper } = setup();
    cached(client, Array.from({ length: 50 }, (_, i) => `m${i}`));
    const write = vi.spyOn(client, 'setQueryData');
    const update = (i: number) => ({ eventType: 'UPDATE' as const, new: { id: `m${i % 50}`, read_at: `t${i}` }, old: { id: `m${i % 50}`, read_at: null } });
    for (let i = 0; i < 5000; i++) handleConversationChange(client, 'c1', update(i));
    expect(write).not.toHaveBeenCalled();
    vi.advanceTimersByTime(200);
    expect(write).toHaveBeenCalledTimes(1);
    expect(held(client)?.pages[0]?.[0]?.readAt).toBe('t4950');
    // Updates that keep coming every 50 ms are still written within a second of the first.
    for (let t = 0; t < 1500; t += 50) {
      handleConversationChange(client, 'c1', update(t));
      vi.advanceTimersByTime(50);
    }
    expect(write.mock.calls.length).toBeGreaterThanOrEqual(2);
    expect(write.mock.calls.length).toBeLessThanOrEqual(3);
    vi.advanceTimersByTime(1000);
    write.mockClear();
    // A new message is written at once and takes the waiting changes with it.
    handleConversationChange(client, 'c1', update(1));
    handleConversationChange(client, 'c1', { eventType: 'INSERT', new: { id: 'n', conversation_id: 'c1', sender_id: 'u2', created_at: '2026-12-16T10:00:00Z' }, old: null });
    vi.advanceTimersByTime(1000);
    expect(write).toHaveBeenCalledTimes(2);
    expect(held(client)?.pages[0]?.[0]?.id).toBe('n');
    expect(held(client)?.pages[0]?.find((m) => m.id === 'm1')?.readAt).toBe('t1');
    // Leaving the feed drops what waits.
    write.mockClear();
    const { unmount } = renderHook(() => useConversationMessages('c2'), { wrapper });
    lastChannel().bindings[0]!.handler(update(2));
    unmount();
    vi.advanceTimersByTime(1000);
    expect(write).not.toHaveBeenCalled();
    expect(apiGet).not.toHaveBeenCalled();
    vi.useRealTimers();
  });

  const insertRow = (client: QueryClient, i: number) =>
    handleConversationChange(client, 'c1', {
      eventType: 'INSERT',
      new: { id: `n${i}`, conversation_id: 'c1', sender_id: 'u2', created_at: `2026-12-16T10:${String(Math.floor(i / 60)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}Z` },
      old: null,
    });

  it('a lone new row is written at once; the rows of a burst together with the next frame, in order, none lost', () => {
    vi.useFakeTimers();
    const { client, wrapper } = setup();
    cached(client, ['m0']);
    const write = vi.spyOn(client, 'setQueryData');
    const { unmount } = renderHook(() => useConversationMessages('c1'), { wrapper });
    insertRow(client, 0);
    expect(write).toHaveBeenCalledTimes(1);
    expect(held(client)?.pages[0]?.map((m) => m.id)).toEqual(['n0', 'm0']);
    // Forty more within the same frame: no write until the frame, then one for all of them.
    for (let i = 1; i <= 40; i++) insertRow(client, i);
    expect(write).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(FRAME_FALLBACK_MS);
    expect(write).toHaveBeenCalledTimes(2);
    expect(held(client)?.pages[0]?.map((m) => m.id)).toEqual([...Array.from({ length: 41 }, (_, i) => `n${40 - i}`), 'm0']);
    // A frame with nothing new ends the burst: the next lone row is written at once again.
    vi.advanceTimersByTime(FRAME_FALLBACK_MS);
    insertRow(client, 41);
    expect(write).toHaveBeenCalledTimes(3);
    // Rows still waiting for their frame when the feed is left are written then.
    insertRow(client, 42);
    unmount();
    expect(held(client)?.pages[0]?.[0]?.id).toBe('n42');
    expect(held(client)?.pages[0]).toHaveLength(44);
  });

  it('a flood of new rows is read again as pages once the newest page holds a page of them', () => {
    vi.useFakeTimers();
    const { client } = setup();
    cached(client, ['m0']);
    const invalidate = vi.spyOn(client, 'invalidateQueries');
    for (let i = 0; i < 50; i++) {
      insertRow(client, i);
      vi.advanceTimersByTime(FRAME_FALLBACK_MS);
    }
    expect(invalidate).not.toHaveBeenCalled();
    expect(held(client)?.pages[0]?.[0]?.id).toBe('n49');
    insertRow(client, 50);
    expect(invalidate).toHaveBeenCalledTimes(1);
  });

  it('a failing insert callback still puts the row in', () => {
    const { client } = setup();
    cached(client, []);
    handleConversationChange(client, 'c1', { eventType: 'INSERT', new: { id: 'm', conversation_id: 'c1' }, old: null }, () => {
      throw new Error('boom');
    });
    expect(held(client)?.pages[0]?.map((m) => m.id)).toEqual(['m']);
  });

  it('without a conversation id no feed is joined', () => {
    const { wrapper } = setup();
    renderHook(() => useConversationMessages(undefined), { wrapper });
    renderHook(() => useParticipantsRefresh([{ id: 'u2' }], 'c1'), { wrapper }); // joined
    renderHook(() => useParticipantsRefresh([], 'c1'), { wrapper }); // no participants: not joined
    expect(channels.map((c) => c.name)).toEqual(['participants:c1']);
  });

  it('the participants feed resolves the conversation again for its participants only', () => {
    const { client, wrapper } = setup();
    const invalidate = vi.spyOn(client, 'invalidateQueries');
    renderHook(() => useParticipantsRefresh([{ id: 'u2' }], 'c1'), { wrapper });
    const binding = lastChannel().bindings[0]!;
    expect(binding.filter).toEqual({ event: 'UPDATE', schema: 'public', table: 'users' });
    binding.handler({ eventType: 'UPDATE', new: { id: 'u3' }, old: { id: 'u3' } });
    expect(invalidate).not.toHaveBeenCalled();
    binding.handler({ eventType: 'UPDATE', new: { id: 'u2', presence_status: 'busy' }, old: { id: 'u2' } });
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ['conversation', 'one-on-one'] });
  });
});

describe('main window listener', () => {
  function deps(focused: boolean | 'throws'): IncomingMessageDeps {
    return {
      playNudgeSound: vi.fn(async () => undefined),
      playMessageSound: vi.fn(async () => undefined),
      emit: vi.fn(async () => undefined),
      isWindowFocused: vi.fn(async () => {
        if (focused === 'throws') throw new Error('no bridge');
        return focused;
      }),
      nameSender: vi.fn(() => 'Bob'),
      openToast: vi.fn(),
    };
  }
  const text = { id: 'm1', conversation_id: 'c1', sender_id: 'u2', content: 'hello', message_type: 'text', metadata: {} };
  const nudge = { ...text, message_type: 'system', content: 'Nudge', metadata: { action: 'nudge' } };
  const call = { ...text, message_type: 'system', content: 'Missed call', metadata: { callId: 'k', callType: 'voice', status: 'missed' } };

  it.each([
    { name: 'text, conversation window not focused', row: text, focused: false, sound: 'message', toast: ['Bob says:', 'hello', 'u2'] },
    { name: 'text, conversation window focused', row: text, focused: true, sound: null, toast: null },
    { name: 'text, window look-up fails', row: text, focused: 'throws' as const, sound: 'message', toast: ['Bob says:', 'hello', 'u2'] },
    { name: 'call record', row: call, focused: false, sound: 'message', toast: ['Bob says:', 'Missed call', 'u2'] },
    { name: 'no content', row: { ...text, content: null }, focused: false, sound: 'message', toast: ['Bob says:', '', 'u2'] },
    { name: 'nudge, whatever the focus', row: nudge, focused: true, sound: 'nudge', toast: null, relay: true },
    { name: 'nudge as a text kind', row: { ...text, metadata: { action: 'nudge' } }, focused: false, sound: 'nudge', toast: null, relay: true },
  ])('$name', async ({ row, focused, sound, toast, relay }) => {
    const d = deps(focused);
    await handleIncomingMessage(row, d);
    expect(d.playMessageSound).toHaveBeenCalledTimes(sound === 'message' ? 1 : 0);
    expect(d.playNudgeSound).toHaveBeenCalledTimes(sound === 'nudge' ? 1 : 0);
    if (toast) expect(d.openToast).toHaveBeenCalledWith(...toast);
    else expect(d.openToast).not.toHaveBeenCalled();
    if (relay) expect(d.emit).toHaveBeenCalledWith('NUDGE_RECEIVED', { conversationId: 'c1', senderId: 'u2' });
    else expect(d.emit).not.toHaveBeenCalled();
    if (sound !== 'nudge') expect(d.isWindowFocused).toHaveBeenCalledWith('chat-u2');
  });

  describe('a flood from one contact', () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());
    const many = (row: typeof text, n: number) => Array.from({ length: n }, (_, i) => ({ ...row, id: `m${i}`, content: `c${i}` }));

    it('a thousand nudges within a second: two sounds, two relays, no look-ups', async () => {
      const d = deps(false);
      const flow = incomingMessageFlow(d);
      for (const row of many(nudge, 1000)) {
        void flow.handle(row);
        await vi.advanceTimersByTimeAsync(1);
      }
      expect(d.playNudgeSound).toHaveBeenCalledTimes(2);
      expect(d.emit).toHaveBeenCalledTimes(2);
      expect(d.isWindowFocused).not.toHaveBeenCalled();
      flow.end();
    });

    it('nudges of two conversations are relayed each on their own', async () => {
      const d = deps(false);
      const flow = incomingMessageFlow(d);
      await flow.handle(nudge);
      await flow.handle({ ...nudge, conversation_id: 'c2' });
      expect(vi.mocked(d.emit).mock.calls.map((c) => (c[1] as { conversationId: string }).conversationId)).toEqual(['c1', 'c2']);
      expect(d.playNudgeSound).toHaveBeenCalledTimes(1);
    });

    it('messages while a toast shows raise none; the newest gets a toast once it has gone', async () => {
      const d = deps(false);
      const flow = incomingMessageFlow(d);
      for (const row of many(text, 1000)) void flow.handle(row);
      await vi.advanceTimersByTimeAsync(10);
      expect(d.openToast).toHaveBeenCalledTimes(1);
      expect(d.openToast).toHaveBeenLastCalledWith('Bob says:', 'c0', 'u2');
      expect(d.playMessageSound).toHaveBeenCalledTimes(1);
      expect(d.isWindowFocused).toHaveBeenCalledTimes(1);
      // Another sender is not held back by this one.
      await flow.handle({ ...text, sender_id: 'u3' });
      expect(d.openToast).toHaveBeenCalledTimes(2);
      await vi.advanceTimersByTimeAsync(5000);
      expect(d.openToast).toHaveBeenCalledTimes(3);
      expect(d.openToast).toHaveBeenLastCalledWith('Bob says:', 'c999', 'u2');
      // Nothing more came in: no further toast.
      await vi.advanceTimersByTimeAsync(20000);
      expect(d.openToast).toHaveBeenCalledTimes(3);
      flow.end();
    });

    it('with the conversation focused nothing is held: each message is looked at again', async () => {
      const d = deps(true);
      const flow = incomingMessageFlow(d);
      await flow.handle(text);
      await flow.handle({ ...text, id: 'm2' });
      expect(d.isWindowFocused).toHaveBeenCalledTimes(2);
      expect(d.openToast).not.toHaveBeenCalled();
    });

    it('after the feed ends a held message raises no toast', async () => {
      const d = deps(false);
      const flow = incomingMessageFlow(d);
      await flow.handle(text);
      await flow.handle({ ...text, id: 'm2' });
      flow.end();
      await vi.advanceTimersByTimeAsync(10000);
      expect(d.openToast).toHaveBeenCalledTimes(1);
    });
  });

  it('a refused sound still opens the toast', async () => {
    const d = deps(false);
    vi.mocked(d.playMessageSound).mockRejectedValueOnce(new Error('sound off'));
    await handleIncomingMessage(text, d);
    expect(d.openToast).toHaveBeenCalled();
  });

  it.each([
    { name: 'accepted contact', contacts: [{ status: 'accepted', contactUser: { id: 'u2', displayName: 'Bob', email: 'b@x' } }], bots: undefined, expected: 'Bob' },
    { name: 'contact without display name', contacts: [{ contactUser: { id: 'u2', displayName: '', email: 'b@x' } }], bots: undefined, expected: 'b@x' },
    { name: 'bot', contacts: [], bots: [{ id: 'u2', displayName: 'Helper' }], expected: 'Helper' },
    { name: 'bot with no names', contacts: [], bots: [{ id: 'u2' }], expected: 'Unknown' },
    { name: 'stranger', contacts: [{ contactUser: { id: 'u9', displayName: 'Zed' } }], bots: [], expected: 'Unknown' },
    { name: 'nothing cached', contacts: undefined, bots: undefined, expected: 'Unknown' },
  ])('names the sender: $name', ({ contacts, bots, expected }) => {
    const { client } = setup();
    if (contacts) client.setQueryData(['contacts', 'accepted'], contacts);
    if (bots) client.setQueryData(['bots'], bots);
    expect(nameSender(client, 'u2')).toBe(expected);
  });

  it('joins the user-wide feed of messages from others only while a user is known', () => {
    const none = setup(null);
    renderHook(() => useGlobalMessageListener(), { wrapper: none.wrapper });
    expect(channels).toHaveLength(0);
    const { wrapper } = setup();
    renderHook(() => useGlobalMessageListener(), { wrapper });
    expect(lastChannel().name).toBe('global-messages-me');
    expect(lastChannel().bindings[0]?.filter).toEqual({ event: 'INSERT', schema: 'public', table: 'messages', filter: 'sender_id=neq.me' });
  });
});

describe('typing presence', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const report = (userId: string, isTyping: boolean) => [{ userId, isTyping, lastTypingAt: 1 }];

  it('extracts the typing members other than oneself, first report only, in key order', () => {
    const state = {
      me: report('me', true),
      b: report('b', true),
      c: [{ userId: 'c', isTyping: false }, { userId: 'c', isTyping: true }],
      a: report('a', true),
    };
    expect(extractTypingUsers(state, 'me').map((u) => u.userId)).toEqual(['b', 'a']);
  });

  it('one channel per conversation: joined with the own key, tracked once subscribed, synced to the callback', async () => {
    const service = new TypingService();
    const first = vi.fn();
    const second = vi.fn();
    const stop = service.subscribeToTyping('c1', 'me', first);
    service.subscribeToTyping('c1', 'me', second);
    expect(channels).toHaveLength(1);
    const channel = lastChannel();
    expect(channel.name).toBe('conversation:c1');
    expect(channel.options).toEqual({ config: { presence: { key: 'me' } } });
    await vi.waitFor(() => expect(channel.statusCallback).toBeTruthy());
    channel.statusCallback?.('SUBSCRIBED');
    expect(channel.track).toHaveBeenCalledWith({ userId: 'me', isTyping: false, lastTypingAt: expect.any(Number) });
    channel.state = { u2: report('u2', true) };
    channel.bindings.find((b) => b.filter.event === 'sync')!.handler({});
    expect(first).toHaveBeenCalledWith([{ userId: 'u2', isTyping: true, lastTypingAt: 1 }]);
    expect(second).not.toHaveBeenCalled();
    stop();
    expect(backendClient.removeChannel).toHaveBeenCalledWith(channel);
    expect(service.channels.size).toBe(0);
  });

  it('a typing report holds for 3 s from the last one, then false is reported once', async () => {
    const service = new TypingService();
    service.subscribeToTyping('c1', 'me', vi.fn());
    const { track } = lastChannel();
    await service.setTyping('c1', 'me', true);
    await vi.advanceTimersByTimeAsync(2000);
    await service.setTyping('c1', 'me', true);
    await vi.advanceTimersByTimeAsync(2999);
    expect(track.mock.calls.map((c) => (c[0] as { isTyping: boolean }).isTyping)).toEqual([true, true]);
    await vi.advanceTimersByTimeAsync(1);
    expect(track.mock.calls.map((c) => (c[0] as { isTyping: boolean }).isTyping)).toEqual([true, true, false]);
    expect(service.typingTimeouts.size).toBe(0);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(track).toHaveBeenCalledTimes(3);
  });

  it('timers of different conversations are independent; leaving one clears only its timers', async () => {
    const service = new TypingService();
    service.subscribeToTyping('c1', 'me', vi.fn());
    const one = lastChannel();
    service.subscribeToTyping('c10', 'me', vi.fn());
    const ten = lastChannel();
    await service.setTyping('c1', 'me', true);
    await service.setTyping('c10', 'me', true);
    service.unsubscribeFromTyping('c1');
    expect([...service.typingTimeouts.keys()]).toEqual(['c10:me']);
    await vi.advanceTimersByTimeAsync(3000);
    expect(one.track).toHaveBeenCalledTimes(1);
    expect(ten.track).toHaveBeenCalledTimes(2);
  });

  it('a report for a conversation without a channel only warns', async () => {
    const service = new TypingService();
    await service.setTyping('c7', 'me', true);
    expect(console.warn).toHaveBeenCalledWith('Channel not found for conversation:', 'c7');
    expect(service.typingTimeouts.size).toBe(0);
  });

  it('useTyping stays empty and inert without a conversation or user', async () => {
    const { wrapper } = setup(null);
    const { result } = renderHook(() => useTyping('c1'), { wrapper });
    await act(() => result.current.setTyping(true));
    expect(result.current.typingUsers).toEqual([]);
    expect(channels).toHaveLength(0);
  });

  it('the typing line names one, two, or many', () => {
    const participants = [{ id: 'a', username: 'ann', displayName: 'Ann' }, { id: 'b', displayName: 'Bea' }, { id: 'c' }];
    const typing = (ids: string[]) => ids.map((userId) => ({ userId, isTyping: true, lastTypingAt: 0 }));
    expect(typingNames(typing(['a', 'b', 'c', 'x']), participants)).toEqual(['ann', 'Bea', 'Unknown', 'Unknown']);
    expect(typingText(['ann'])).toBe('ann is typing...');
    expect(typingText(['ann', 'Bea'])).toBe('ann and Bea are typing...');
    expect(typingText(['ann', 'Bea', 'x'])).toBe('Multiple people are typing...');
    const { container, rerender } = render(<TypingIndicator names={['ann']} />);
    expect(screen.getByText('ann is typing...')).toBeInTheDocument();
    expect(container.querySelectorAll('.animate-typing-pulse')).toHaveLength(3);
    rerender(<TypingIndicator names={[]} />);
    expect(container).toBeEmptyDOMElement();
  });
});
