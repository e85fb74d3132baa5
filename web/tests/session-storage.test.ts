// @vitest-environment node
import { invoke } from '@/lib/host/core';
import { load } from '@/lib/host/store';
import { createAuthStorage, resolveAuthStorageName } from '@/lib/backend-client';
import { setSessionKeyLoader } from '@/lib/session-crypto';

vi.mock('@/lib/host/core', () => ({ invoke: vi.fn() }));
vi.mock('@/lib/host/store', () => ({ load: vi.fn() }));
vi.mock('@supabase/supabase-js', () => ({ createClient: vi.fn(() => ({ auth: {} })) }));

/** The host's store file as a map, with a flag to make writes fail. */
function memoryStore() {
  const data = new Map<string, unknown>();
  const state = { failWrites: false, saves: 0 };
  const store = {
    get: vi.fn(async (key: string) => data.get(key)),
    set: vi.fn(async (key: string, value: unknown) => {
      if (state.failWrites) throw new Error('disk full');
      data.set(key, value);
    }),
    delete: vi.fn(async (key: string) => {
      if (state.failWrites) throw new Error('disk full');
      return data.delete(key);
    }),
    save: vi.fn(async () => {
      state.saves += 1;
    }),
    entries: vi.fn(async () => [...data.entries()]),
  };
  return { data, state, store };
}

const KEY = 'sb-127-auth-token';
const SESSION = JSON.stringify({ access_token: 'secret-access', refresh_token: 'secret-refresh' });

function newKey() {
  return crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
}

beforeEach(() => {
  vi.mocked(invoke).mockReset();
  vi.mocked(invoke).mockResolvedValue('work');
  setSessionKeyLoader(newKey);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('resolveAuthStorageName', () => {
  it.each<[string, () => Promise<unknown>, string]>([
    ['a named profile', async () => 'work', 'sb-work-auth'],
    ['no profile', async () => null, 'sb-auth'],
    ['an empty profile name', async () => '', 'sb-auth'],
    ['a failing get_profile', async () => Promise.reject(new Error('no')), 'sb-auth-token'],
  ])('%s', async (_name, answer, expected) => {
    vi.mocked(invoke).mockImplementation(answer as never);
    expect(await resolveAuthStorageName()).toBe(expected);
  });

  it.each<[string, string | null, string]>([
    ['a named profile', 'home', 'sb-home-auth'],
    ['no profile', null, 'sb-auth'],
    ['an empty profile name', '', 'sb-auth'],
  ])('%s given by the host as the page starts: the host is not asked', async (_name, profile, expected) => {
    vi.stubGlobal('window', { __VELMOR_WINDOW__: { label: 'chat-1', profile } });
    try {
      expect(await resolveAuthStorageName()).toBe(expected);
      expect(invoke).not.toHaveBeenCalled();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

/** Two windows of one profile on one store file: both seal under the same key. */
async function twoWindows() {
  const { data, store } = memoryStore();
  vi.mocked(load).mockResolvedValue(store as never);
  const key = await newKey();
  setSessionKeyLoader(async () => key);
  return { data, store, mine: createAuthStorage(), other: createAuthStorage() };
}

describe('session storage adapter', () => {
  it('keeps values sealed in the file of the profile and reads them back', async () => {
    const { data, store } = memoryStore();
    vi.mocked(load).mockResolvedValue(store as never);
    const storage = createAuthStorage();

    await storage.setItem(KEY, SESSION);
    expect(load).toHaveBeenCalledWith('sb-work-auth.json', expect.anything());
    const stored = String(data.get(KEY));
    expect(stored).not.toContain('secret');
    expect(stored).not.toBe(SESSION);
    expect(store.save).toHaveBeenCalled();
    expect(await storage.getItem(KEY)).toBe(SESSION);
    // the file is loaded once per page
    await storage.getItem(KEY);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('reads what another window wrote since, not the value it opened before', async () => {
    const { data, mine, other } = await twoWindows();
    await mine.setItem(KEY, SESSION);
    expect(await mine.getItem(KEY)).toBe(SESSION);
    const refreshed = JSON.stringify({ access_token: 'new-access', refresh_token: 'new-refresh' });
    await other.setItem(KEY, refreshed);
    expect(await mine.getItem(KEY)).toBe(refreshed);
    // and back: the text this window opened first is opened again, not mistaken for the newer one
    await other.setItem(KEY, SESSION);
    expect(await mine.getItem(KEY)).toBe(SESSION);
    expect(String(data.get(KEY))).not.toContain('secret');
  });

  it('reads a value written before protection and seals it at the next write', async () => {
    const { data, store } = memoryStore();
    data.set(KEY, SESSION);
    vi.mocked(load).mockResolvedValue(store as never);
    const storage = createAuthStorage();

    expect(await storage.getItem(KEY)).toBe(SESSION);
    await storage.setItem(KEY, SESSION);
    expect(String(data.get(KEY))).not.toContain('secret');
    expect(await storage.getItem(KEY)).toBe(SESSION);
  });

  it('treats altered, moved or foreign-key values and absent keys as absent', async () => {
    const { data, store } = memoryStore();
    vi.mocked(load).mockResolvedValue(store as never);
    const storage = createAuthStorage();
    await storage.setItem(KEY, SESSION);
    const sealed = String(data.get(KEY));

    const flipped = sealed.slice(0, -4) + (sealed.endsWith('AAAA') ? 'BBBB' : 'AAAA');
    data.set(KEY, flipped);
    expect(await storage.getItem(KEY)).toBeNull();

    data.set('other-key', sealed); // sealed for KEY, read under another name
    expect(await storage.getItem('other-key')).toBeNull();

    data.set(KEY, sealed);
    setSessionKeyLoader(newKey); // another user's key
    expect(await storage.getItem(KEY)).toBeNull();
    expect(await storage.getItem('missing')).toBeNull();
  });

  it('logs failing writes and removals without failing the caller', async () => {
    const { state, store } = memoryStore();
    vi.mocked(load).mockResolvedValue(store as never);
    const storage = createAuthStorage();
    state.failWrites = true;
    await expect(storage.setItem(KEY, SESSION)).resolves.toBeUndefined();
    await expect(storage.removeItem(KEY)).resolves.toBeUndefined();
    expect(console.error).toHaveBeenCalledTimes(2);
  });

  it('without key storage the page keeps its session in memory and writes nothing in the clear', async () => {
    const { data, store } = memoryStore();
    vi.mocked(load).mockResolvedValue(store as never);
    setSessionKeyLoader(() => Promise.reject(new Error('IndexedDB is not available')));
    const storage = createAuthStorage();
    await storage.setItem(KEY, SESSION);
    expect(data.has(KEY)).toBe(false);
    expect(await storage.getItem(KEY)).toBe(SESSION);
    await storage.removeItem(KEY);
    expect(await storage.getItem(KEY)).toBeNull();
  });

  it('acts as an empty file when the file cannot be loaded', async () => {
    vi.mocked(load).mockRejectedValue(new Error('unreadable'));
    const storage = createAuthStorage();
    expect(await storage.getItem(KEY)).toBeNull();
  });

  it('while the session lock is held the file is read once, with this page\'s own writes; after it, each read asks', async () => {
    const { data, store, mine, other } = await twoWindows();
    await other.setItem(KEY, SESSION);
    store.get.mockClear();

    const refreshed = JSON.stringify({ access_token: 'new-access', refresh_token: 'new-refresh' });
    const seen = await mine.withinLock(async () => {
      const verifier = await mine.getItem(`${KEY}-code-verifier`);
      const first = await mine.getItem(KEY);
      await mine.setItem(KEY, refreshed); // a refresh inside the hold
      const afterWrite = await mine.getItem(KEY);
      await mine.removeItem(`${KEY}-user`);
      return [verifier, first, afterWrite, await mine.getItem(`${KEY}-user`)];
    });
    expect(seen).toEqual([null, SESSION, refreshed, null]);
    expect(store.entries).toHaveBeenCalledTimes(1);
    expect(store.get).not.toHaveBeenCalled();

    // Outside the lock another window may have written: every read asks the host.
    await other.setItem(KEY, SESSION);
    expect(await mine.getItem(KEY)).toBe(SESSION);
    expect(store.get).toHaveBeenCalledTimes(1);
    // A new hold reads the file afresh.
    expect(await mine.withinLock(() => mine.getItem(KEY))).toBe(SESSION);
    expect(store.entries).toHaveBeenCalledTimes(2);
    expect(String(data.get(KEY))).not.toContain('secret');
  });

  it('removes a key and saves the file', async () => {
    const { data, store } = memoryStore();
    vi.mocked(load).mockResolvedValue(store as never);
    const storage = createAuthStorage();
    await storage.setItem(KEY, SESSION);
    await storage.removeItem(KEY);
    expect(data.has(KEY)).toBe(false);
    expect(await storage.getItem(KEY)).toBeNull();
  });
});

describe('hosted requests', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('a sign-out request without an answer fails after the bound; other requests have none', async () => {
    vi.useFakeTimers();
    const signals: Array<AbortSignal | undefined> = [];
    vi.stubGlobal(
      'fetch',
      vi.fn((_input: unknown, init?: RequestInit) => {
        signals.push(init?.signal ?? undefined);
        return new Promise((_resolve, reject) => {
          init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
        });
      }),
    );
    const { hostedFetch, SIGN_OUT_BOUND_MS } = await import('@/lib/backend-client');
    void hostedFetch('http://127.0.0.1:8788/auth/v1/user');
    const logout = hostedFetch('http://127.0.0.1:8788/auth/v1/logout?scope=local', { method: 'POST' });
    const outcome = logout.then(
      () => 'answered',
      (error: Error) => error.name,
    );
    await vi.advanceTimersByTimeAsync(SIGN_OUT_BOUND_MS - 1);
    expect(signals[1]?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe('AbortError');
    expect(signals[0]).toBeUndefined();
  });
});
