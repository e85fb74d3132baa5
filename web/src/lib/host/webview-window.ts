import { bridge, invoke } from './core';
import { HostWindow } from './window';

// The window record with its camelCase option names (all optional; the host applies defaults).
export interface WindowOptions {
  title?: string;
  width?: number;
  height?: number;
  x?: number;
  y?: number;
  minWidth?: number;
  minHeight?: number;
  maxWidth?: number;
  maxHeight?: number;
  center?: boolean;
  decorations?: boolean;
  transparent?: boolean;
  shadow?: boolean;
  resizable?: boolean;
  maximizable?: boolean;
  minimizable?: boolean;
  closable?: boolean;
  visible?: boolean;
  focus?: boolean;
  focusable?: boolean;
  maximized?: boolean;
  fullscreen?: boolean;
  alwaysOnTop?: boolean;
  alwaysOnBottom?: boolean;
  skipTaskbar?: boolean;
  contentProtected?: boolean;
  dragDropEnabled?: boolean;
  incognito?: boolean;
  zoomHotkeysEnabled?: boolean;
  javascriptDisabled?: boolean;
  theme?: 'light' | 'dark';
}

type Notice = { kind: 'created' } | { kind: 'error'; error: string };
type NoticeHandler = (e: { event: string; payload: unknown }) => void;

// Asks the host for a new window with a page and returns at once; the host then sends the
// one-time notice "created" or "error" to this page.
export class WebviewWindow extends HostWindow {
  private notice: Notice | null = null;
  private handlers: { kind: 'created' | 'error'; handler: NoticeHandler }[] = [];

  constructor(label: string, options: WindowOptions & { url: string }) {
    super(label);
    const b = bridge();
    if (!b) {
      this.settle({ kind: 'error', error: 'host bridge unavailable' });
      return;
    }
    const stops: (() => void)[] = [];
    const done = (n: Notice) => {
      stops.forEach((s) => s());
      this.settle(n);
    };
    stops.push(
      b.event.listenLocal('velmor://created', (e) => {
        if ((e.payload as { label?: string })?.label === label) done({ kind: 'created' });
      }),
      b.event.listenLocal('velmor://error', (e) => {
        const p = e.payload as { label?: string; error?: string };
        if (p?.label === label) done({ kind: 'error', error: String(p.error) });
      }),
    );
    invoke('plugin:webview|create_webview_window', { options: { ...options, label } }).catch((error: unknown) => {
      // A refusal by the capability table sends no notice: report it the same way.
      if (!this.notice) done({ kind: 'error', error: String(error) });
    });
  }

  once(event: 'created' | 'error', handler: NoticeHandler): Promise<() => void> {
    if (this.notice) {
      if (this.notice.kind === event) this.fire(this.notice, handler);
    } else {
      this.handlers.push({ kind: event, handler });
    }
    return Promise.resolve(() => {
      this.handlers = this.handlers.filter((h) => h.handler !== handler);
    });
  }

  private settle(n: Notice) {
    if (this.notice) return;
    this.notice = n;
    const handlers = this.handlers.filter((h) => h.kind === n.kind);
    this.handlers = [];
    handlers.forEach((h) => this.fire(n, h.handler));
  }

  private fire(n: Notice, handler: NoticeHandler) {
    const payload = n.kind === 'error' ? n.error : null;
    queueMicrotask(() => handler({ event: n.kind, payload }));
  }
}

