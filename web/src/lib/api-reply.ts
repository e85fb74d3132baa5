import type { ApiResponse } from '@/lib/api-client';

/** The reply's `data`, or an error with the server's text (else `fallback`) when `success` or `data` is missing. */
export function replyData<T>(reply: ApiResponse<T>, fallback: string): T {
  if (!reply.success || !reply.data) throw new Error(reply.error || fallback);
  return reply.data;
}
