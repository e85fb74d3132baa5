import { API_BASE_URL } from '@/lib/config';
import { replyError } from '@/lib/api-reply';
import { keptSession, readSession } from '@/lib/session-read';
import { connection, SLOW_REQUEST_MS } from '@/lib/connection-state';

/** The backend server's reply envelope. */
export interface ApiResponse<T = unknown> {
  success: boolean;
  data?: T;
  error?: string;
  /** The HTTP status of a reply that was not a success; absent when no usable reply came (no connection). */
  status?: number;
}

export interface RequestOptions {
  method?: string;
  headers?: Record<string, string>;
  body?: unknown;
  /**
   * The request is made only in this user's session: with another session (or none) it does not leave and
   * fails as if unanswered (a message kept for one account never goes out as another's).
   */
  asUser?: string;
}

export const OTHER_SESSION_TEXT = 'Not signed in as the sender of this message';

// The token of the last request, for a request that must leave while the page goes away (no time to read).
let lastToken: string | null = null;

async function currentSession(): Promise<{ token: string | null; userId: string | null }> {
  try {
    // The read waits for a session installation in progress (the client serialises its session work).
    const session = await readSession();
    lastToken = session?.access_token ?? null;
    return { token: lastToken, userId: session?.user?.id ?? null };
  } catch {
    return { token: null, userId: null };
  }
}

// The session when it is known without a read: a request then leaves in the same task that asked for it.
function sessionAtHand(): { token: string | null; userId: string | null } | null {
  const session = keptSession();
  if (!session) return null;
  lastToken = session.access_token ?? null;
  return { token: lastToken, userId: session.user?.id ?? null };
}

async function currentAccessToken(): Promise<string | null> {
  return (await currentSession()).token;
}

/** {"Authorization": "Bearer <token>"} while a session exists, else {}. */
export async function getAuthHeaders(): Promise<Record<string, string>> {
  const token = await currentAccessToken();
  return token ? { Authorization: `Bearer ${token}` } : {};
}

/** Sends one request to the backend server. Never rejects: failures come back as {success: false, error}. */
export async function apiRequest<T = unknown>(
  path: string,
  options: RequestOptions = {},
): Promise<ApiResponse<T>> {
  const url = API_BASE_URL + path;
  const headers: Record<string, string> = { ...(options.headers ?? {}) };
  const hasBody = options.body !== undefined;
  if (hasBody) headers['Content-Type'] = 'application/json';
  const { token, userId } = sessionAtHand() ?? (await currentSession());
  if (options.asUser !== undefined && userId !== options.asUser) return { success: false, error: OTHER_SESSION_TEXT };
  if (token) headers.Authorization = `Bearer ${token}`;

  let response: Response;
  // A request without an answer for long makes the window check whether the server is still there.
  const slow = setTimeout(() => connection.backendSlow(), SLOW_REQUEST_MS);
  try {
    response = await fetch(url, {
      method: options.method ?? 'GET',
      headers,
      body: hasBody ? JSON.stringify(options.body) : undefined,
    });
    connection.backendAnswered();
  } catch (error) {
    connection.backendUnreachable();
    return requestFailed(error);
  } finally {
    clearTimeout(slow);
  }

  try {
    const parsed: unknown = JSON.parse(await response.text());
    if (response.ok) {
      if (parsed === null || typeof parsed !== 'object') {
        return { success: false, error: 'Invalid response from server', status: response.status };
      }
      return parsed as ApiResponse<T>;
    }
    return {
      success: false,
      error: replyError(parsed) ?? `HTTP error ${response.status}`,
      status: response.status,
    };
  } catch (error) {
    return requestFailed(error);
  }
}

function requestFailed(error: unknown): ApiResponse<never> {
  console.error('API request failed:', error);
  return { success: false, error: error instanceof Error ? error.message : 'Network error' };
}

export const apiGet = <T = unknown>(path: string) => apiRequest<T>(path, { method: 'GET' });
export const apiPost = <T = unknown>(path: string, body?: unknown, asUser?: string) =>
  apiRequest<T>(path, asUser === undefined ? { method: 'POST', body: body ?? {} } : { method: 'POST', body: body ?? {}, asUser });
export const apiPut = <T = unknown>(path: string, body?: unknown) =>
  apiRequest<T>(path, { method: 'PUT', body: body ?? {} });
export const apiDelete = <T = unknown>(path: string) => apiRequest<T>(path, { method: 'DELETE' });

/**
 * A POST that must leave while the page is being torn down: sent at once with the last token, kept alive by
 * the engine after the page is gone. Its reply is never read.
 */
export function apiPostWhileLeaving(path: string, body: unknown = {}): void {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (lastToken) headers.Authorization = `Bearer ${lastToken}`;
  try {
    fetch(API_BASE_URL + path, { method: 'POST', headers, body: JSON.stringify(body), keepalive: true }).catch(() => {
      // the page is gone; nobody is left to tell
    });
  } catch {
    // as above
  }
}
