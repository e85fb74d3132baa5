import { createClient, type SupabaseClient } from '@supabase/supabase-js';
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
    await store.set(key, await sealValue(key, value));
    await store.save();
  };

  return {
    async getItem(key) {
      const pending = unsaved.get(key);
      if (pending !== undefined) return pending;
      try {
        const store = await getStore();
        const stored = await store.get<unknown>(key);
        if (typeof stored !== 'string') return null;
        // A value written before protection existed is used as it is; the client's next write of the key
        // (sign-in, refresh) stores it sealed. Rewriting it here could race with that write.
        return isSealed(stored) ? await openValue(key, stored) : stored;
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
      } catch (error) {
        console.error('Failed to remove session value:', error);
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
