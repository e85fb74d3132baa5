import { act, renderHook, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { AuthApiError, AuthRetryableFetchError } from '@supabase/supabase-js';
import { apiGet, apiPost, apiPut } from '@/lib/api-client';
import { backendClient, endSessionLocally } from '@/lib/backend-client';
import { emit } from '@/lib/host/event';
import * as presence from '@/lib/presence-service';
import {
  ACCOUNT_SIGNED_OUT_EVENT,
  authKeys,
  useCurrentUser,
  useLogin,
  useLogout,
  useRegister,
} from '@/lib/auth-hooks';

vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn(), apiPost: vi.fn(), apiPut: vi.fn() }));
vi.mock('@/lib/backend-client', () => ({
  backendClient: { auth: { setSession: vi.fn(), signOut: vi.fn() } },
  endSessionLocally: vi.fn(async () => undefined),
}));
vi.mock('@/lib/host/event', () => ({ emit: vi.fn(async () => undefined) }));
vi.mock('@/lib/presence-service', () => ({
  isPresenceRunning: vi.fn(() => true),
  getPresenceState: vi.fn(() => ({ chosenStatus: 'busy' })),
  stopPresence: vi.fn(async () => undefined),
  startPresence: vi.fn(),
}));

const USER = { id: 'u1', email: 'a@b.co', username: 'al', displayName: 'Al', presenceStatus: 'busy' };
let client: QueryClient;
const wrapper = ({ children }: { children: ReactNode }) => (
  <QueryClientProvider client={client}>{children}</QueryClientProvider>
);

beforeEach(() => {
  client = new QueryClient({ defaultOptions: { queries: { retry: 1, retryDelay: 0 }, mutations: { retry: 0 } } });
  vi.clearAllMocks();
  vi.mocked(backendClient.auth.setSession).mockResolvedValue({ data: {}, error: null } as never);
  vi.mocked(apiPut).mockResolvedValue({ success: true, data: {} });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('sign-in and registration', () => {
  it.each([
    ['login', useLogin, { success: true }, 'Failed to sign in'],
    ['login', useLogin, { success: false, error: 'Invalid email or password' }, 'Invalid email or password'],
    ['register', useRegister, { success: false }, 'Failed to sign up'],
    ['register', useRegister, { success: false, error: 'Email already registered' }, 'Email already registered'],
  ] as const)('%s with %j fails with "%s" and hands nothing to the client', async (_n, hook, reply, text) => {
    vi.mocked(apiPost).mockResolvedValue(reply);
    const { result } = renderHook(() => (hook as typeof useLogin)(), { wrapper });
    await act(async () => {
      await expect(result.current.mutateAsync({} as never)).rejects.toThrow(text);
    });
    expect(backendClient.auth.setSession).not.toHaveBeenCalled();
  });

  it('hands the tokens to the client and puts the user in the cache', async () => {
    vi.mocked(apiPost).mockResolvedValue({ success: true, data: { token: 'a', refreshToken: 'r', user: USER } });
    const { result } = renderHook(() => useLogin(), { wrapper });
    await act(async () => {
      await result.current.mutateAsync({ email: 'a@b.co', password: 'pw', presenceStatus: 'busy' });
    });
    expect(apiPost).toHaveBeenCalledWith('/api/auth/login', { email: 'a@b.co', password: 'pw', presenceStatus: 'busy' });
    expect(backendClient.auth.setSession).toHaveBeenCalledWith({ access_token: 'a', refresh_token: 'r' });
    expect(client.getQueryData(authKeys.currentUser)).toEqual(USER);
  });

  it('drops the user again when the hosted project refuses the tokens', async () => {
    vi.mocked(apiPost).mockResolvedValue({ success: true, data: { token: 'a', refreshToken: 'r', user: USER } });
    vi.mocked(backendClient.auth.setSession).mockResolvedValue({ data: {}, error: new Error('invalid JWT') } as never);
    const { result } = renderHook(() => useRegister(), { wrapper });
    await act(async () => {
      await result.current.mutateAsync({ username: 'al', email: 'a@b.co', password: 'pw', displayName: 'al' });
    });
    await waitFor(() => expect(client.getQueryData(authKeys.currentUser)).toBeNull());
  });
});

describe('sign-out', () => {
  const signOut = async () => {
    const { result } = renderHook(() => useLogout(), { wrapper });
    let outcome: unknown = 'resolved';
    await act(async () => {
      await result.current.mutateAsync().catch((error: unknown) => (outcome = error));
    });
    return outcome;
  };

  it('ends presence and stores "offline" before this session (only) is revoked, then empties the cache and tells the other windows', async () => {
    client.setQueryData(authKeys.currentUser, USER);
    client.setQueryData(['headlines'], { articles: [] });
    const order: string[] = [];
    vi.mocked(presence.stopPresence).mockImplementation(async () => void order.push('presence stopped'));
    vi.mocked(apiPut).mockImplementation(async (_p, body) => (order.push(`PUT ${JSON.stringify(body)}`), { success: true, data: {} }));
    vi.mocked(backendClient.auth.signOut).mockImplementation((async (options: unknown) => {
      order.push(`revoke ${JSON.stringify(options)}`);
      return { error: null };
    }) as never);
    expect(await signOut()).toBe('resolved');
    expect(order).toEqual(['presence stopped', 'PUT {"presenceStatus":"offline"}', 'revoke {"scope":"local"}']);
    expect(client.getQueryData(authKeys.currentUser)).toBeUndefined();
    expect(client.getQueryCache().getAll()).toHaveLength(0);
    expect(emit).toHaveBeenCalledWith(ACCOUNT_SIGNED_OUT_EVENT, { userId: 'u1' });
    expect(endSessionLocally).not.toHaveBeenCalled();
  });

  it('a refusal by the hosted project is logged, the user stays and presence goes on as chosen', async () => {
    client.setQueryData(authKeys.currentUser, USER);
    const failure = new AuthApiError('database down', 500, 'unexpected_failure');
    vi.mocked(backendClient.auth.signOut).mockResolvedValue({ error: failure } as never);
    expect(await signOut()).toBe(failure);
    expect(console.error).toHaveBeenCalledWith('Backend logout failed:', failure);
    expect(client.getQueryData(authKeys.currentUser)).toEqual(USER);
    expect(presence.startPresence).toHaveBeenCalledWith('u1', 'busy');
    expect(emit).not.toHaveBeenCalled();
  });

  it('without an answer (unreachable, or past the bound) the session ends on this machine and the user is signed out', async () => {
    client.setQueryData(authKeys.currentUser, USER);
    vi.mocked(apiPut).mockResolvedValue({ success: false, error: 'Failed to fetch' });
    const failure = new AuthRetryableFetchError('signal is aborted without reason', 0);
    vi.mocked(backendClient.auth.signOut).mockResolvedValue({ error: failure } as never);
    expect(await signOut()).toBe('resolved');
    expect(endSessionLocally).toHaveBeenCalled();
    expect(client.getQueryData(authKeys.currentUser)).toBeUndefined();
    expect(emit).toHaveBeenCalledWith(ACCOUNT_SIGNED_OUT_EVENT, { userId: 'u1' });
  });

  it('a presence that cannot end does not hold the sign-out', async () => {
    vi.useFakeTimers();
    try {
      client.setQueryData(authKeys.currentUser, USER);
      vi.mocked(apiPut).mockImplementation(() => new Promise(() => undefined));
      vi.mocked(backendClient.auth.signOut).mockResolvedValue({ error: null } as never);
      const { result } = renderHook(() => useLogout(), { wrapper });
      const done = result.current.mutateAsync();
      await vi.advanceTimersByTimeAsync(1500);
      await done;
      expect(backendClient.auth.signOut).toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('current user', () => {
  it('a failed read gives null without an error or a retry', async () => {
    vi.mocked(apiGet).mockResolvedValue({ success: false, error: 'Failed to fetch' });
    const { result } = renderHook(() => useCurrentUser(), { wrapper });
    await waitFor(() => expect(result.current.isSuccess).toBe(true));
    expect(result.current.data).toBeNull();
    expect(apiGet).toHaveBeenCalledTimes(1);
  });

  it('maps the user with empty texts for missing names', async () => {
    vi.mocked(apiGet).mockResolvedValue({ success: true, data: { user: { id: 'u2', personalMessage: 'hi' } } });
    const { result } = renderHook(() => useCurrentUser(), { wrapper });
    await waitFor(() => expect(result.current.data).toBeTruthy());
    expect(result.current.data).toEqual({ id: 'u2', email: '', username: '', displayName: '', personalMessage: 'hi' });
  });
});
