// How a backend server reply envelope ({success, data, error}) turns into its data or an error: the one
// place every API function of the pages unwraps a reply.
import type { ApiResponse } from '@/lib/api-client';

export type ReplyOutcome<T> = { ok: true; data: T } | { ok: false; error: string };

/** The envelope's `error` when it is a text that says something. */
export function replyError(envelope: unknown): string | undefined {
  if (envelope === null || typeof envelope !== 'object') return undefined;
  const error = (envelope as { error?: unknown }).error;
  return typeof error === 'string' && error !== '' ? error : undefined;
}

/** A `data` that holds nothing: absent, null, an empty text or an object without fields. */
function isEmpty(data: unknown): boolean {
  if (data === undefined || data === null || data === '') return true;
  return typeof data === 'object' && !Array.isArray(data) && Object.keys(data as object).length === 0;
}

/**
 * The envelope's `data` when it says `success` and carries data (`needsData`, the default); otherwise an error
 * whose text is the server's message or else `fallback`.
 */
export function replyOutcome<T>(envelope: unknown, fallback: string, { needsData = true } = {}): ReplyOutcome<T> {
  const reply = (envelope !== null && typeof envelope === 'object' ? envelope : {}) as { success?: unknown; data?: unknown };
  if (reply.success === true && !(needsData && isEmpty(reply.data))) return { ok: true, data: reply.data as T };
  return { ok: false, error: replyError(envelope) ?? fallback };
}

/**
 * The reply's `data`, or an error with the server's text (else `fallback`) when `success` or `data` is missing
 * (`data` only when `needsData`, the default).
 */
export function replyData<T>(reply: ApiResponse<T>, fallback: string, options: { needsData?: boolean } = {}): T {
  const outcome = replyOutcome<T>(reply, fallback, options);
  if (!outcome.ok) throw new Error(outcome.error);
  return outcome.data;
}
