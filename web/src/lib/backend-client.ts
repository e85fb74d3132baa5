import { createClient, navigatorLock, type SupabaseClient } from '@supabase/supabase-js';
import { invoke } from '@/lib/host/core';
import { load, type Store } from '@/lib/host/store';
import { HOSTED_PROJECT_URL, HOSTED_PUBLIC_KEY } from '@/lib/config';
import { watchConnection } from '@/lib/connection-watch';
import { isSealed, openValue, prepareSessionKey, sealValue } from '@/lib/session-crypto';

/** The asynchronous key-value interface the hosted client keeps its session in. */
export interface AuthStorage {
  getItem(key: string): Promise<string | null>;
  setItem(key: string, value: string): Promise<void>;
  removeItem(key: string): Promise<void>;
  /** Opens the session file and the key of its protection ahead of the first read. */
  prepare(): void;
  /**
   * Runs `work` while this page holds the session lock: the file is read once, whole, at the first read
   * inside, and the other reads inside take that copy (see `sessionLock`).
   */
  withinLock<R>(work: () => Promise<R>): Promise<R>;
}

/**
 * Base name of this profile's session file: "sb-<profile>-auth" for a named profile, "sb-auth" without one,
 * "sb-auth-token" when the host cannot tell.
 */
export async function resolveAuthStorageName(): Promise<string> {
  try {
    // The host gives a page its profile as the page starts; without it, it is asked for.
    const given = typeof window !== 'undefined' ? window.__VELMOR_WINDOW__ : undefined;
    const profile = given && given.profile !== undefined ? given.profile : await invoke<string | null>('get_profile');
    return typeof profile === 'string' && profile !== '' ? `sb-${profile}-auth` : 'sb-auth';
  } catch {
    return 'sb-auth-token';
  }
}

/**
 * The session file adapter: values live in the host's key-value store file named after the profile and are
 * sealed at rest (see session-crypto). A value found unsealed is still read, and is sealed at its next write.
 */
export function createAuthStorage(): AuthStorage {
  let storePromise: Promise<Store> | null = null;
  // Values whose sealed write failed (no key storage, file not writable), kept for this page only.
  const unsaved = new Map<string, string>();
  // While this page holds the session lock: the file's entries as read at the first read inside it, with
  // this page's own writes since.
  let held: { entries: Promise<Map<string, unknown>> | null } | null = null;

  const getStore = (): Promise<Store> => {
    if (!storePromise) {
      storePromise = resolveAuthStorageName()
        .then((name) => load(`${name}.json`, { autoSave: false }))
        .catch((error: unknown) => {
          storePromise = null;
          throw error;
        });
    }
    return storePromise;
  };

  const writeSealed = async (key: string, value: string): Promise<void> => {
    const store = await getStore();
    const sealed = await sealValue(key, value);
    await store.set(key, sealed);
    await store.save();
    await ownChange((entries) => entries.set(key, sealed));
  };

  // The stored value of `key`: from the copy of this lock's hold, else asked for.
  const stored = async (key: string): Promise<unknown> => {
    const hold = held;
    if (!hold) return (await getStore()).get<unknown>(key);
    hold.entries ??= getStore()
      .then((store) => store.entries<unknown>())
      .then((entries) => new Map(entries));
    return (await hold.entries).get(key);
  };

  // This page's own change, in the copy of the hold under way (if it has read one).
  const ownChange = async (change: (entries: Map<string, unknown>) => void): Promise<void> => {
    const entries = await held?.entries?.catch(() => null);
    if (entries) change(entries);
  };

  return {
    async getItem(key) {
      const pending = unsaved.get(key);
      if (pending !== undefined) return pending;
      try {
        const value = await stored(key);
        if (typeof value !== 'string') return null;
        // A value written before protection existed is used as it is; the client's next write of the key
        // (sign-in, refresh) stores it sealed. Rewriting it here could race with that write.
        return isSealed(value) ? await openValue(key, value) : value;
      } catch (error) {
        console.error('Failed to read session value:', error);
        return null;
      }
    },
    async setItem(key, value) {
      try {
        await writeSealed(key, value);
        unsaved.delete(key);
      } catch (error) {
        // Never written in the clear: this page keeps the value in memory, other windows and the next
        // start do not see it.
        unsaved.set(key, value);
        console.error('Failed to store session value:', error);
      }
    },
    async removeItem(key) {
      unsaved.delete(key);
      try {
        const store = await getStore();
        await store.delete(key);
        await store.save();
        await ownChange((entries) => entries.delete(key));
      } catch (error) {
        console.error('Failed to remove session value:', error);
      }
    },
    async withinLock(work) {
      const hold = { entries: null };
      held = hold;
      try {
        return await work();
      } finally {
        if (held === hold) held = null;
      }
    },
    prepare() {
      // Both are kept for the page; a failure here is met again, and reported, by the read itself.
      getStore().catch(() => undefined);
      prepareSessionKey();
    },
  };
}

let authStorage: AuthStorage | null = null;

/** This page's one session file adapter, created at first use. */
export function getAuthStorage(): AuthStorage {
  if (!authStorage) authStorage = createAuthStorage();
  return authStorage;
}

/**
 * The hosted client's lock over its session, shared by every window of the profile (the engine's web
 * locks): the client reads, refreshes and writes the session only while it holds it, so nothing else
 * changes the file meanwhile, and the reads inside one hold (a page's start reads two keys, then tells
 * each listener the session) take one copy of the file instead of a trip to the host each.
 */
export function sessionLock<R>(name: string, acquireTimeout: number, work: () => Promise<R>): Promise<R> {
  // Without web locks the client locks nothing, and nothing is kept.
  if (typeof navigator === 'undefined' || !navigator.locks) return work();
  return navigatorLock(name, acquireTimeout, () => getAuthStorage().withinLock(work));
}

/** How long sign-out waits for the hosted project to end the session. */
export const SIGN_OUT_BOUND_MS = 3000;

function requestUrl(input: RequestInfo | URL): string {
  if (typeof input === 'string') return input;
  if (input instanceof URL) return input.href;
  return input.url;
}

/**
 * The hosted client's requests. The sign-out request is read to its end before its answer is handed on
 * (a response left unread is cancelled by the engine), and it has a bound: an unreachable project must not
 * hold a user who signs out, so after SIGN_OUT_BOUND_MS without an answer it fails as a network error.
 */
export async function hostedFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  if (!new URL(requestUrl(input), HOSTED_PROJECT_URL).pathname.endsWith('/auth/v1/logout')) return fetch(input, init);
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), SIGN_OUT_BOUND_MS);
  try {
    const response = await fetch(input, { ...init, signal: controller.signal });
    const body = await response.arrayBuffer();
    return new Response(body.byteLength > 0 ? body : null, {
      status: response.status,
      statusText: response.statusText,
      headers: response.headers,
    });
  } finally {
    clearTimeout(timer);
  }
}

/** This page's one hosted-backend client. */
export const backendClient: SupabaseClient = createClient(HOSTED_PROJECT_URL, HOSTED_PUBLIC_KEY, {
  global: { fetch: hostedFetch },
  auth: {
    autoRefreshToken: true,
    persistSession: true,
    detectSessionInUrl: true,
    lock: sessionLock,
    storage: {
      getItem: (key: string) => getAuthStorage().getItem(key),
      setItem: (key: string, value: string) => getAuthStorage().setItem(key, value),
      removeItem: (key: string) => getAuthStorage().removeItem(key),
    },
  },
  realtime: { params: { eventsPerSecond: 10 } },
});

/**
 * Ends the session on this machine only, when the hosted project could not be told: the session file
 * forgets it and the client reports SIGNED_OUT.
 */
export async function endSessionLocally(): Promise<void> {
  const key = (backendClient.auth as unknown as { storageKey: string }).storageKey;
  await getAuthStorage().removeItem(key);
  // With no stored session the client sends nothing and only signs this page out.
  await backendClient.auth.signOut({ scope: 'local' });
}

// The client refreshes its session only while the page is visible, but windows spend most of their life
// hidden (the main window in the tray). Once it has initialised, take the refresh ticker over so that it
// runs whatever the visibility; the session lives in the shared file, so every tick sees the newest tokens.
let keepFreshStarted = false;
export function keepSessionFresh(): void {
  if (keepFreshStarted) return;
  keepFreshStarted = true;
  backendClient.auth
    .initialize()
    .then(() => backendClient.auth.startAutoRefresh())
    .catch((error: unknown) => {
      console.error('Failed to start session refresh:', error);
    });
}
if (typeof window !== 'undefined' && import.meta.env.MODE !== 'test') {
  // The file, the key and the host's answers come while the page renders, not after it.
  getAuthStorage().prepare();
  keepSessionFresh();
  watchConnection(backendClient);
}
