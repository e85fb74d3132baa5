import { backendClient } from '@/lib/backend-client';
import { subscribeWithSession } from '@/lib/realtime-session';

const auth = vi.hoisted(() => ({
  session: null as null | { access_token: string },
  listeners: [] as Array<(event: string, session: unknown) => void>,
  order: [] as string[],
  channels: [] as unknown[],
}));

vi.mock('@/lib/backend-client', () => ({
  backendClient: {
    auth: {
      initialize: vi.fn(async () => ({ error: null })),
      getSession: vi.fn(async () => ({ data: { session: auth.session } })),
      onAuthStateChange: vi.fn((cb: (event: string, session: unknown) => void) => {
        auth.listeners.push(cb);
        return { data: { subscription: { unsubscribe: () => auth.listeners.splice(auth.listeners.indexOf(cb), 1) } } };
      }),
    },
    realtime: { setAuth: vi.fn(async (token: string) => void auth.order.push(`token ${token}`)) },
    getChannels: () => auth.channels,
  },
}));

function fakeChannel() {
  const channel = {
    callback: null as null | ((status: string) => void),
    subscribe: vi.fn((cb: (status: string) => void) => {
      auth.order.push('join');
      channel.callback = cb;
      return channel;
    }),
  };
  auth.channels.push(channel);
  return channel;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  auth.session = null;
  auth.listeners = [];
  auth.order = [];
  auth.channels = [];
  vi.clearAllMocks();
});

describe('channels join with the session', () => {
  it('a channel opened before the sign-in hand-over joins once the token is in the realtime client, not before', async () => {
    const channel = fakeChannel();
    subscribeWithSession(channel as never);
    await settle();
    expect(channel.subscribe).not.toHaveBeenCalled();

    auth.listeners[0]!('INITIAL_SESSION', null);
    await settle();
    expect(channel.subscribe).not.toHaveBeenCalled();
    auth.listeners[0]!('SIGNED_IN', { access_token: 'tok-1' });
    await settle();
    expect(auth.order).toEqual(['token tok-1', 'join']);
    expect(auth.listeners).toHaveLength(0);
  });

  it('with a session the token is set first; every (re)join runs the catch-up, other statuses do not', async () => {
    auth.session = { access_token: 'tok-2' };
    const channel = fakeChannel();
    const onSubscribed = vi.fn();
    const onStatus = vi.fn();
    subscribeWithSession(channel as never, { onSubscribed, onStatus });
    await settle();
    expect(auth.order).toEqual(['token tok-2', 'join']);
    channel.callback!('SUBSCRIBED');
    channel.callback!('CHANNEL_ERROR');
    channel.callback!('SUBSCRIBED');
    expect(onSubscribed).toHaveBeenCalledTimes(2);
    expect(onStatus.mock.calls.map((c) => c[0])).toEqual(['SUBSCRIBED', 'CHANNEL_ERROR', 'SUBSCRIBED']);
  });

  it('a channel removed while it waited for the session is not joined', async () => {
    const channel = fakeChannel();
    subscribeWithSession(channel as never);
    await settle();
    auth.channels = [];
    auth.listeners[0]!('SIGNED_IN', { access_token: 'tok-3' });
    await settle();
    expect(channel.subscribe).not.toHaveBeenCalled();
    expect(backendClient.realtime.setAuth).toHaveBeenCalledWith('tok-3');
  });
});
