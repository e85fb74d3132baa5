// Saving through the web view's own download handling: the page clicks a link to the bytes (or, for an
// address of a server, loads it in a hidden frame), and the host's download handler writes them into the
// download folder under a free name ("name (1).ext"), to a temporary file first, and tells this window how far
// it is and where the file went.
import { listen, type UnlistenFn } from './event';

/** The host's events of a download, each naming the address the link pointed at. */
export const DOWNLOAD_EVENTS = { PROGRESS: 'download-progress', FINISHED: 'download-finished' } as const;

export type DownloadProgress = { url: string; receivedBytes: number; totalBytes: number };
export type DownloadFinished = { url: string; path: string } | { url: string; error: string };

/** What a save is refused with when the server answered with a page instead of the file. */
export const DOWNLOAD_REFUSED = 'Failed to download file';

/**
 * Clicks a link to `url` with the download name `filename`; resolves with the saved file's full path once the
 * host has saved it, rejects with the host's text when it could not. `onProgress` hears the bytes written.
 *
 * An http(s) address (a server's download route, answering with an attachment) is loaded in a hidden frame
 * instead: a link to another origin would navigate the window itself, which takes the bridge away from its
 * page. The frame is sandboxed (it runs nothing, it may only download), and the file takes the name the server
 * gives it. When the frame loads a page before the download has said anything, the server refused the file.
 */
export async function saveThroughWebView(
  url: string,
  filename: string,
  onProgress?: (receivedBytes: number, totalBytes: number) => void,
): Promise<string> {
  const stops: UnlistenFn[] = [];
  const stop = () => stops.splice(0).forEach((un) => un());
  let settle: { resolve: (path: string) => void; reject: (error: Error) => void } | undefined;
  let heard = false;
  const finished = new Promise<string>((resolve, reject) => {
    settle = { resolve, reject };
  });
  try {
    stops.push(
      await listen<DownloadProgress>(DOWNLOAD_EVENTS.PROGRESS, (e) => {
        if (e.payload?.url !== url) return;
        heard = true;
        onProgress?.(e.payload.receivedBytes, e.payload.totalBytes);
      }),
    );
    stops.push(
      await listen<DownloadFinished>(DOWNLOAD_EVENTS.FINISHED, (e) => {
        const payload = e.payload;
        if (payload?.url !== url) return;
        heard = true;
        if ('path' in payload && typeof payload.path === 'string') settle?.resolve(payload.path);
        else settle?.reject(new Error('error' in payload && payload.error ? payload.error : 'Failed to save file'));
      }),
    );
  } catch (error) {
    stop();
    throw error;
  }
  let frame: HTMLIFrameElement | undefined;
  if (/^https?:/i.test(url)) {
    frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-downloads');
    frame.style.display = 'none';
    frame.addEventListener('load', () => {
      if (!heard) settle?.reject(new Error(DOWNLOAD_REFUSED));
    });
    frame.src = url;
    document.body.appendChild(frame);
  } else {
    const link = document.createElement('a');
    link.href = url;
    link.download = filename;
    link.style.display = 'none';
    document.body.appendChild(link);
    link.click();
    link.remove();
  }
  try {
    return await finished;
  } finally {
    stop();
    frame?.remove();
  }
}
