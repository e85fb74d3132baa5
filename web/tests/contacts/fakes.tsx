// (Imports nothing of the program itself: it is loaded before the module mocks are in place.)
// Shared fakes of the contact and group tests: a fake request function behind the api-client helpers, a fake
// hosted client whose channels record their bindings, and a query cache wrapper with a signed-in user.
import type { ReactNode } from 'react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';

export interface Reply {
  success: boolean;
  data?: unknown;
  error?: string;
}
export type Route = (path: string, method: string, body: unknown) => Reply | Promise<Reply> | undefined;

export interface FakeBinding {
  type: string;
  filter: Record<string, string>;
  callback: (change: unknown) => void;
}
export interface FakeChannel {
  name: string;
  bindings: FakeBinding[];
  subscribed: boolean;
  removed: boolean;
  on(type: string, filter: Record<string, string>, callback: (change: unknown) => void): FakeChannel;
  subscribe(status?: (status: string) => void): FakeChannel;
}

export function createFakes() {
  const calls: Array<{ path: string; method: string; body: unknown }> = [];
  let route: Route = () => ({ success: false, error: 'no route' });
  const apiRequest = async (path: string, options: { method?: string; body?: unknown } = {}) => {
    const method = options.method ?? 'GET';
    calls.push({ path, method, body: options.body });
    return (await route(path, method, options.body)) ?? { success: false, error: 'no route' };
  };
  const channels: FakeChannel[] = [];
  const backendClient = {
    // A signed-in page: channels join once this token is in the realtime client.
    auth: { initialize: async () => ({ error: null }), getSession: async () => ({ data: { session: { access_token: 'test-token' } } }) },
    realtime: { setAuth: async () => undefined },
    channel(name: string): FakeChannel {
      const channel: FakeChannel = {
        name,
        bindings: [],
        subscribed: false,
        removed: false,
        on(type, filter, callback) {
          channel.bindings.push({ type, filter, callback });
          return channel;
        },
        // Joins at once, as the hosted service does for a signed-in page.
        subscribe(status) {
          channel.subscribed = true;
          if (status) queueMicrotask(() => status('SUBSCRIBED'));
          return channel;
        },
      };
      channels.push(channel);
      return channel;
    },
    async removeChannel(channel: FakeChannel) {
      channel.removed = true;
      return 'ok';
    },
  };
  return {
    calls,
    channels,
    backendClient,
    apiModule: {
      apiRequest,
      apiGet: (path: string) => apiRequest(path, { method: 'GET' }),
      apiPost: (path: string, body?: unknown) => apiRequest(path, { method: 'POST', body: body ?? {} }),
      apiPut: (path: string, body?: unknown) => apiRequest(path, { method: 'PUT', body: body ?? {} }),
      apiDelete: (path: string) => apiRequest(path, { method: 'DELETE' }),
      getAuthHeaders: async () => ({}),
    },
    setRoute(next: Route) {
      route = next;
    },
    reset() {
      calls.length = 0;
      channels.length = 0;
      route = () => ({ success: false, error: 'no route' });
    },
    /** The live (not removed) channel of that name. */
    channel(name: string): FakeChannel | undefined {
      return channels.find((c) => c.name === name && !c.removed);
    },
    /** Delivers a change to every live binding of the channel. */
    deliver(name: string, change: unknown) {
      const channel = channels.find((c) => c.name === name && !c.removed);
      if (!channel) throw new Error(`no live channel ${name}`);
      channel.bindings.forEach((b) => b.callback(change));
    },
  };
}

export type Fakes = ReturnType<typeof createFakes>;

export function makeClient(user: { id: string } | null = { id: 'me' }) {
  const client = new QueryClient({
    defaultOptions: { queries: { retry: false, refetchOnWindowFocus: false, staleTime: 300_000 }, mutations: { retry: 0 } },
  });
  client.setQueryData(['currentUser'], user ? { email: '', username: '', displayName: '', ...user } : null);
  return client;
}

export function wrapper(client: QueryClient) {
  return function Wrapper({ children }: { children: ReactNode }) {
    return <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  };
}

export function contact(id: string, user: Partial<{ id: string; username: string; displayName: string; email: string; presenceStatus: string; personalMessage: string; displayPictureUrl: string }> = {}, status = 'accepted') {
  const userId = user.id ?? `u-${id}`;
  return {
    id,
    status,
    contactUser: { id: userId, email: user.email ?? `${userId}@example.com`, username: user.username ?? userId, ...user },
  };
}
