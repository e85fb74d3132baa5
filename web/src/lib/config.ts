// Build-time settings. Vite fills import.meta.env from web/.env (and .env.local or the environment).
function setting(value: string | undefined, fallback: string): string {
  const text = (value ?? '').trim();
  return (text === '' ? fallback : text).replace(/\/+$/, '');
}

/** Base address of the backend server (REST under /api/), without a trailing slash. */
export const API_BASE_URL = setting(import.meta.env.VITE_API_BASE_URL, 'http://127.0.0.1:8787');
/** Address of the hosted project (session and realtime). */
export const HOSTED_PROJECT_URL = setting(import.meta.env.VITE_HOSTED_PROJECT_URL, 'http://127.0.0.1:8788');
/** Public client key of the hosted project. */
export const HOSTED_PUBLIC_KEY = setting(import.meta.env.VITE_HOSTED_PUBLIC_KEY, 'velmor-local-anon-key');
/** Public STUN server used when the backend supplies no ICE servers. */
export const STUN_FALLBACK_URL = setting(
  import.meta.env.VITE_STUN_FALLBACK_URL,
  'stun:stun.l.google.com:19302',
);
