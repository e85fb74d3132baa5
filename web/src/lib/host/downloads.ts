// Saving through the web view's own download handling: the page clicks a link to the bytes, and the host's
// download handler writes them into the download folder under a free name ("name (1).ext"), to a temporary
// file first, and tells this window how far it is and where the file went.
import { listen, type UnlistenFn } from './event';

/** The host's events of a download, each naming the address the link pointed at. */
export const DOWNLOAD_EVENTS = { PROGRESS: 'download-progress', FINISHED: 'download-finished' } as const;

export type DownloadProgress = { url: string; receivedBytes: number; totalBytes: number };
export type DownloadFinished = { url: string; path: string } | { url: string; error: string };

/**
 * Clicks a link to `url` with the download name `filename`; resolves with the saved file's full path once the
 * host has saved it, rejects with the host's text when it could not. `onProgress` hears the bytes written.
 */
export async function saveThroughWebView(
  url: string,
  filename: string,
  onProgress?: (receivedBytes: number, totalBytes: number) => void,
): Promise<string> {
  const stops: UnlistenFn[] = [];
  const stop = () => stops.splice(0).forEach((un) => un());
  let settle: { resolve: (path: string) => void; reject: (error: Error) => void } | undefined;
  const finished = new Promise<string>((resolve, reject) => {
    settle = { resolve, reject };
  });
  try {
    stops.push(
      await listen<DownloadProgress>(DOWNLOAD_EVENTS.PROGRESS, (e) => {
        if (e.payload?.url === url) onProgress?.(e.payload.receivedBytes, e.payload.totalBytes);
      }),
    );
    stops.push(
      await listen<DownloadFinished>(DOWNLOAD_EVENTS.FINISHED, (e) => {
        const payload = e.payload;
        if (payload?.url !== url) return;
        if ('path' in payload && typeof payload.path === 'string') settle?.resolve(payload.path);
        else settle?.reject(new Error('error' in payload && payload.error ? payload.error : 'Failed to save file'));
      }),
    );
  } catch (error) {
    stop();
    throw error;
  }
  const link = document.createElement('a');
  link.href = url;
  link.download = filename;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  try {
    return await finished;
  } finally {
    stop();
  }
}
