// The call's signalling channel: joined while the call rings, signals sent straight over it once joined
// (through the signal request before that), and the callee's word to the caller once it listens with a peer.
import { act, renderHook } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { initialCallFields, useCallStore, useIncomingCall, webrtcService } from '@/features/calls';
import { relaySignal, useCallSignaling, useJoinWhileRinging, useRingingCall } from '@/features/calls/call-signaling';
import { fakeStream } from './fakes';

interface FakeChannel {
  name: string;
  options: unknown;
  status: ((status: string) => void) | null;
  deliver: ((message: unknown) => void) | null;
  send: ReturnType<typeof vi.fn>;
}
const channels: FakeChannel[] = [];
const posts: Array<[string, unknown]> = [];

vi.mock('@/lib/api-client', () => ({
  apiPostWhileLeaving: vi.fn(),
  apiGet: vi.fn(async () => ({ success: true, data: { iceServers: [] } })),
  apiPost: vi.fn(async (path: string, body: unknown) => {
    posts.push([path, body]);
    if (path.endsWith('/signal')) return { success: true, data: { success: true } };
    return { success: true, data: { call: { id: 'k1', callType: 'video', initiatorId: 'caller', status: 'active' } } };
  }),
}));
vi.mock('@/lib/auth-hooks', () => ({ useCurrentUser: () => ({ data: { id: 'me' } }) }));
vi.mock('@/lib/realtime-session', () => ({
  subscribeWithSession: (
    channel: { subscribe: (cb: (status: string) => void) => void },
    { onStatus, onSubscribed }: { onStatus?: (status: string) => void; onSubscribed?: () => void },
  ) =>
    channel.subscribe((status) => {
      onStatus?.(status);
      if (status === 'SUBSCRIBED') onSubscribed?.();
    }),
}));
vi.mock('@/lib/backend-client', () => ({
  backendClient: {
    auth: { getUser: vi.fn(async () => ({ data: { user: { id: 'me' } } })) },
    channel: vi.fn((name: string, options: unknown) => {
      const ch: FakeChannel = { name, options, status: null, deliver: null, send: vi.fn(async () => 'ok') };
      channels.push(ch);
      const api = {
        on: (_type: string, _filter: unknown, cb: (message: unknown) => void) => {
          ch.deliver = cb;
          return api;
        },
        subscribe: (cb: (status: string) => void) => {
          ch.status = cb;
          return api;
        },
        send: ch.send,
      };
      return api;
    }),
    removeChannel: vi.fn(async () => 'ok'),
  },
}));

const getUserMedia = vi.fn();
Object.defineProperty(navigator, 'mediaDevices', { value: { getUserMedia }, configurable: true });

const wrapper = ({ children }: { children: ReactNode }) => (
  <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>{children}</QueryClientProvider>
);

beforeEach(() => {
  channels.length = 0;
  posts.length = 0;
  useCallStore.setState({ ...initialCallFields });
  useRingingCall.setState({ callId: null });
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('the call signalling channel', () => {
  it('signals go through the signal request until the channel is joined, then over it, and back after leaving', async () => {
    const onSignal = vi.fn();
    const onJoined = vi.fn();
    const { unmount } = renderHook(() => useCallSignaling('k1', onSignal, onJoined));
    const ch = channels[0]!;
    expect(ch.name).toBe('call-signaling:k1');
    // Every signal sent over the channel is answered by the server, so a refusal is known.
    expect(ch.options).toEqual({ config: { broadcast: { ack: true, self: false } } });

    await relaySignal('k1', 'me', { type: 'offer' }, 'other');
    expect(posts).toEqual([['/api/calls/k1/signal', { type: 'signal', data: { type: 'offer' }, targetUserId: 'other' }]]);

    act(() => ch.status!('SUBSCRIBED'));
    expect(onJoined).toHaveBeenCalledTimes(1);
    await relaySignal('k1', 'me', { candidate: 'c' }, 'other');
    expect(ch.send).toHaveBeenCalledWith({ type: 'broadcast', event: 'signal', payload: { fromUserId: 'me', targetUserId: 'other', data: { candidate: 'c' } } });
    expect(posts).toHaveLength(1);
    // A signal of another call does not take this call's channel.
    await relaySignal('k2', 'me', { candidate: 'c' }, 'other');
    expect(posts.at(-1)![0]).toBe('/api/calls/k2/signal');

    ch.send.mockResolvedValueOnce('error');
    await expect(relaySignal('k1', 'me', { candidate: 'refused' }, 'other')).rejects.toThrow('Signal not relayed (error)');

    act(() => ch.status!('CHANNEL_ERROR'));
    await relaySignal('k1', 'me', { candidate: 'd' }, 'other');
    expect(posts.at(-1)![0]).toBe('/api/calls/k1/signal');
    act(() => ch.status!('SUBSCRIBED'));
    unmount();
    await relaySignal('k1', 'me', { candidate: 'e' }, 'other');
    expect(posts.at(-1)![0]).toBe('/api/calls/k1/signal');
  });

  it.each([
    [{ fromUserId: 'other', targetUserId: 'me', data: 1 }, [[1, 'other']]],
    [{ fromUserId: 'other', data: 2 }, [[2, 'other']]],
    [{ fromUserId: 'other', targetUserId: 'third', data: 3 }, []],
  ])('a message %o reaches the window as %j', (payload, seen) => {
    const onSignal = vi.fn();
    renderHook(() => useCallSignaling('k1', onSignal));
    channels[0]!.deliver!({ payload });
    expect(onSignal.mock.calls).toEqual(seen);
  });

  it('an incoming call is the ringing call of the window while its card rings', () => {
    const { rerender, unmount } = renderHook(({ ringing }) => useJoinWhileRinging('k1', ringing), { initialProps: { ringing: true } });
    expect(useRingingCall.getState().callId).toBe('k1');
    rerender({ ringing: false });
    expect(useRingingCall.getState().callId).toBeNull();
    rerender({ ringing: true });
    unmount();
    expect(useRingingCall.getState().callId).toBeNull();
  });
});

describe('Accept on a channel joined while the call rang', () => {
  const accept = async (joined: boolean) => {
    const order: string[] = [];
    getUserMedia.mockResolvedValueOnce(fakeStream());
    vi.spyOn(webrtcService, 'createPeer').mockImplementation(() => {
      order.push('peer');
      return {} as never;
    });
    const { result } = renderHook(
      () => {
        useCallSignaling('k1', () => {});
        return useIncomingCall('k1', 'video', 'caller');
      },
      { wrapper },
    );
    const ch = channels[0]!;
    ch.send.mockImplementation(async (message: { payload: { data: unknown } }) => {
      order.push(`sent ${JSON.stringify(message.payload.data)}`);
      return 'ok';
    });
    if (joined) act(() => ch.status!('SUBSCRIBED'));
    await act(() => result.current.handleAnswer());
    return { order, ch };
  };

  it('tells the caller at once that it listens with its peer', async () => {
    const { order, ch } = await accept(true);
    expect(order).toEqual(['peer', 'sent {"type":"ready"}']);
    expect(ch.send).toHaveBeenCalledWith({ type: 'broadcast', event: 'signal', payload: { fromUserId: 'me', targetUserId: 'caller', data: { type: 'ready' } } });
    expect(posts.map(([path]) => path)).toEqual(['/api/calls/k1/answer']);
  });

  it('says nothing before its channel is joined (the join says it)', async () => {
    const { order } = await accept(false);
    expect(order).toEqual(['peer']);
    expect(posts.map(([path]) => path)).toEqual(['/api/calls/k1/answer']);
  });
});
