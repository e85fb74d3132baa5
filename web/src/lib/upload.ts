// Multipart uploads to the backend server with the web view's XMLHttpRequest (upload progress, abort),
// and how a reply turns into a result.
import { API_BASE_URL } from '@/lib/config';
import { getAuthHeaders } from '@/lib/api-client';
import { replyError, replyOutcome, type ReplyOutcome } from '@/lib/api-reply';

/** What an aborted upload ends with. */
export const UPLOAD_CANCELLED = 'Upload cancelled';

/**
 * The result of a finished upload request. A success status needs a JSON envelope with `success` (and with
 * `data` when `needsData`); any other status is an error with the server's text or the status.
 */
export function uploadOutcome<T = unknown>(status: number, body: string, needsData: boolean): ReplyOutcome<T> {
  let parsed: unknown;
  let json = true;
  try {
    parsed = JSON.parse(body);
  } catch {
    json = false;
  }
  if (status >= 200 && status < 300) {
    if (!json) return { ok: false, error: 'Failed to parse response' };
    return replyOutcome<T>(parsed, 'Upload failed', { needsData });
  }
  return { ok: false, error: (json ? replyError(parsed) : undefined) ?? `Upload failed with status ${status}` };
}

export interface UploadOptions {
  /** Loaded / total x 100, reported only while the total is known. */
  onProgress?: (percent: number) => void;
  /** Aborting ends the upload with "Upload cancelled". */
  signal?: AbortSignal;
  needsData?: boolean;
}

/** POSTs the form to the backend server's path with the session's headers; rejects with the outcome's text. */
export async function uploadForm<T = unknown>(path: string, form: FormData, options: UploadOptions = {}): Promise<T> {
  const headers = await getAuthHeaders();
  return new Promise<T>((resolve, reject) => {
    if (options.signal?.aborted) {
      reject(new Error(UPLOAD_CANCELLED));
      return;
    }
    const xhr = new XMLHttpRequest();
    xhr.open('POST', API_BASE_URL + path, true);
    for (const [name, value] of Object.entries(headers)) xhr.setRequestHeader(name, value);
    if (options.onProgress) {
      const report = options.onProgress;
      xhr.upload.onprogress = (event) => {
        if (event.lengthComputable && event.total > 0) report((event.loaded / event.total) * 100);
      };
    }
    const onAbort = () => xhr.abort();
    options.signal?.addEventListener('abort', onAbort, { once: true });
    const settle = (outcome: ReplyOutcome<T>) => {
      options.signal?.removeEventListener('abort', onAbort);
      if (outcome.ok) resolve(outcome.data);
      else reject(new Error(outcome.error));
    };
    xhr.onload = () => settle(uploadOutcome<T>(xhr.status, xhr.responseText, options.needsData ?? false));
    xhr.onerror = () => settle({ ok: false, error: 'Network error during upload' });
    xhr.onabort = () => settle({ ok: false, error: UPLOAD_CANCELLED });
    xhr.send(form);
  });
}
