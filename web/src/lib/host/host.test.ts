// The guest modules against a fake injected bridge: what they send, and how the window notice
// and store replies reach callers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke, isHost } from './core';
import { readFileBytes, saveFile, openChatWindow } from './commands';
import { load } from './store';
import { moveWindow, Position } from './positioner';
import { WebviewWindow } from './webview-window';
import { getCurrentWindow } from './window';
import { doubleClicks } from './use-host-event';

type Handler = (e: { event: string; id: number | string; payload: unknown }) => void;

function fakeBridge(reply: (cmd: string, args: Record<string, unknown>) => unknown) {
  const local = new Map<string, Set<Handler>>();
  const calls: [string, Record<string, unknown>, unknown][] = [];
  const bridge = {
    core: {
      invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}, options?: unknown) => {
        calls.push([cmd, args, options]);
        return reply(cmd, args);
      }),
    },
    bytes: { upload: vi.fn(), read: vi.fn() },
    event: {
      listen: vi.fn(),
      once: vi.fn(),
      emit: vi.fn(),
      emitTo: vi.fn(),
      listenLocal: (name: string, h: Handler) => {
        if (!local.has(name)) local.set(name, new Set());
        local.get(name)!.add(h);
        return () => local.get(name)!.delete(h);
      },
    },
    window: { label: 'main' },
    webview: { label: 'main' },
  };
  const deliver = (name: string, payload: unknown) => local.get(name)?.forEach((h) => h({ event: name, id: 1, payload }));
  return { bridge, calls, deliver };
}

describe('host modules', () => {
  afterEach(() => {
    delete window.__VELMOR__;
    delete window.__VELMOR_WINDOW__;
  });

  it('rejects without a bridge', async () => {
    expect(isHost()).toBe(false);
    await expect(invoke('get_settings')).rejects.toBe('host bridge unavailable');
  });

  describe('with a bridge', () => {
    let fake: ReturnType<typeof fakeBridge>;
    beforeEach(() => {
      fake = fakeBridge((cmd) => {
        if (cmd === 'plugin:store|load') return 7;
        if (cmd === 'plugin:store|get') return { exists: false, value: null };
        if (cmd === 'read_file_bytes') return new Uint8Array([1, 2]);
        if (cmd === 'plugin:webview|create_webview_window') return null;
        return null;
      });
      window.__VELMOR__ = fake.bridge as never;
      window.__VELMOR_WINDOW__ = { label: 'chat-u1' };
    });

    it('sends the command arguments under their camelCase keys', async () => {
      await openChatWindow('u1', 'Ann & Bob');
      await openChatWindow('u2');
      expect(fake.calls.map((c) => [c[0], c[1]])).toEqual([
        ['open_chat_window', { dialogWindow: 'u1', contactName: 'Ann & Bob' }],
        ['open_chat_window', { dialogWindow: 'u2', contactName: null }],
      ]);
    });

    it('asks for raw bytes and sends bytes as a typed array', async () => {
      expect(await readFileBytes('/x.wav')).toEqual(new Uint8Array([1, 2]));
      expect(fake.calls[0][2]).toEqual({ rawBytes: true });
      await saveFile('a.bin', [1, 2, 3]);
      expect(fake.calls[1][1]).toEqual({ fileData: new Uint8Array([1, 2, 3]), filename: 'a.bin' });
      // A received file asks for a name of its own; without the option the host replaces.
      await saveFile('a.bin', [4], { keepExisting: true });
      expect(fake.calls[2][1]).toEqual({ fileData: new Uint8Array([4]), filename: 'a.bin', keepExisting: true });
    });

    it('targets the current window and names positions', async () => {
      await getCurrentWindow().minimize();
      await moveWindow(Position.BottomRight);
      expect(fake.calls.map((c) => [c[0], c[1]])).toEqual([
        ['plugin:window|minimize', { label: 'chat-u1' }],
        ['plugin:positioner|move_window', { position: 'BottomRight' }],
      ]);
    });

    it('keeps the store handle and maps a missing key to undefined', async () => {
      const store = await load('ai-settings.json');
      expect(await store.get('selectedModel')).toBeUndefined();
      await store.set('selectedModel', 'm');
      expect(fake.calls[2]).toEqual(['plugin:store|set', { rid: 7, key: 'selectedModel', value: 'm' }, undefined]);
    });

    it("hears the window's double clicks at their points, and drops one without a point", async () => {
      let heard: Handler | null = null;
      fake.bridge.event.listen.mockImplementation(async (name: string, handler: Handler) => {
        if (name === 'velmor://double-click') heard = handler;
        return () => undefined;
      });
      const seen: unknown[] = [];
      await doubleClicks((at) => seen.push(at));
      for (const payload of [{ x: 3, y: 4.5 }, { x: '3', y: 4 }, { x: 1 }, null]) heard!({ event: 'velmor://double-click', id: 1, payload });
      expect(seen).toEqual([{ x: 3, y: 4.5 }]);
    });

    it('delivers the one-time window notice to handlers added before and after it', async () => {
      const w = new WebviewWindow('options', { url: 'options.html', width: 10 });
      const before = vi.fn();
      await w.once('created', before);
      fake.deliver('velmor://created', { label: 'other' });
      fake.deliver('velmor://created', { label: 'options' });
      fake.deliver('velmor://error', { label: 'options', error: 'late' });
      const afterHandler = vi.fn();
      const errorHandler = vi.fn();
      await w.once('created', afterHandler);
      await w.once('error', errorHandler);
      await Promise.resolve();
      await new Promise((r) => setTimeout(r, 0));
      expect(before).toHaveBeenCalledTimes(1);
      expect(afterHandler).toHaveBeenCalledTimes(1);
      expect(errorHandler).not.toHaveBeenCalled();
      expect(fake.calls[0][1]).toEqual({ options: { url: 'options.html', width: 10, label: 'options' } });
    });

    it('reports a refused creation as an error notice', async () => {
      window.__VELMOR__!.core.invoke = vi.fn(async () => {
        throw 'plugin:webview|create_webview_window not allowed for the window "add-contact"';
      }) as never;
      const w = new WebviewWindow('x', { url: 'x.html' });
      const onError = vi.fn();
      await w.once('error', onError);
      await new Promise((r) => setTimeout(r, 0));
      expect(onError).toHaveBeenCalledWith({ event: 'error', payload: expect.stringMatching(/not allowed/) });
    });
  });
});
