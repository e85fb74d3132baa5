// A save through the web view's download handling: the link the page clicks, and how the host's events of
// that link (and only of that link) reach the caller.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DOWNLOAD_EVENTS, DOWNLOAD_REFUSED, saveThroughWebView } from '@/lib/host/downloads';
import { listen } from '@/lib/host/event';

vi.mock('@/lib/host/event', () => ({ listen: vi.fn() }));

type Handler = (e: { payload: unknown }) => void;

function hostEvents() {
  const handlers = new Map<string, Set<Handler>>();
  const unlistened: string[] = [];
  vi.mocked(listen).mockImplementation(async (name: string, handler: (e: never) => void) => {
    if (!handlers.has(name)) handlers.set(name, new Set());
    handlers.get(name)!.add(handler as Handler);
    return () => {
      handlers.get(name)!.delete(handler as Handler);
      unlistened.push(name);
    };
  });
  const deliver = (name: string, payload: unknown) => handlers.get(name)?.forEach((h) => h({ payload }));
  return { deliver, unlistened };
}

describe('saveThroughWebView', () => {
  afterEach(() => vi.restoreAllMocks());

  it('clicks a link with the download name, hears its progress and resolves with the saved path', async () => {
    const { deliver, unlistened } = hostEvents();
    const clicked: { href: string; download: string; attached: boolean }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ href: this.href, download: this.download, attached: this.isConnected });
    });
    const progress: [number, number][] = [];
    const saving = saveThroughWebView('blob:app://localhost/b1', 'a.bin', (r, t) => progress.push([r, t]));
    await vi.waitFor(() => expect(clicked).toHaveLength(1));
    expect(clicked[0]).toEqual({ href: 'blob:app://localhost/b1', download: 'a.bin', attached: true });
    expect(document.querySelectorAll('a')).toHaveLength(0);
    // Another download's events are not this one's.
    deliver(DOWNLOAD_EVENTS.PROGRESS, { url: 'blob:app://localhost/other', receivedBytes: 1, totalBytes: 9 });
    deliver(DOWNLOAD_EVENTS.FINISHED, { url: 'blob:app://localhost/other', path: '/elsewhere' });
    deliver(DOWNLOAD_EVENTS.PROGRESS, { url: 'blob:app://localhost/b1', receivedBytes: 4, totalBytes: 8 });
    deliver(DOWNLOAD_EVENTS.FINISHED, { url: 'blob:app://localhost/b1', path: '/home/bob/Downloads/a (1).bin' });
    await expect(saving).resolves.toBe('/home/bob/Downloads/a (1).bin');
    expect(progress).toEqual([[4, 8]]);
    expect(unlistened.sort()).toEqual([DOWNLOAD_EVENTS.FINISHED, DOWNLOAD_EVENTS.PROGRESS]);
  });

  it("rejects with the host's text when the save failed", async () => {
    const { deliver } = hostEvents();
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => undefined);
    const saving = saveThroughWebView('blob:app://localhost/b2', 'a.bin');
    await vi.waitFor(() => expect(click).toHaveBeenCalled());
    deliver(DOWNLOAD_EVENTS.FINISHED, { url: 'blob:app://localhost/b2', error: 'Failed to write file: No space left on device' });
    await expect(saving).rejects.toThrow('Failed to write file: No space left on device');
  });

  describe("a server's address goes through a hidden frame, not the window", () => {
    const url = 'http://127.0.0.1:8787/api/files/transfer/t1/download?ticket=abc';
    const frame = () => document.querySelector('iframe');

    it('a sandboxed frame that may only download; gone once the file is saved', async () => {
      const { deliver } = hostEvents();
      const click = vi.spyOn(HTMLAnchorElement.prototype, 'click');
      const saving = saveThroughWebView(url, 'a.bin');
      await vi.waitFor(() => expect(frame()).not.toBeNull());
      expect(frame()!.src).toBe(url);
      expect(frame()!.getAttribute('sandbox')).toBe('allow-downloads');
      expect(frame()!.style.display).toBe('none');
      expect(click).not.toHaveBeenCalled();
      deliver(DOWNLOAD_EVENTS.PROGRESS, { url, receivedBytes: 1, totalBytes: 2 });
      // A load after the download has spoken is not a refusal.
      frame()!.dispatchEvent(new Event('load'));
      deliver(DOWNLOAD_EVENTS.FINISHED, { url, path: '/home/bob/Downloads/a.bin' });
      await expect(saving).resolves.toBe('/home/bob/Downloads/a.bin');
      expect(frame()).toBeNull();
    });

    it('a page loaded in the frame before the download said anything is the server refusing the file', async () => {
      hostEvents();
      const saving = saveThroughWebView(url, 'a.bin');
      await vi.waitFor(() => expect(frame()).not.toBeNull());
      frame()!.dispatchEvent(new Event('load'));
      await expect(saving).rejects.toThrow(DOWNLOAD_REFUSED);
      expect(frame()).toBeNull();
    });
  });
});
