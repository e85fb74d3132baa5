// The host bridge as the page sees it: commands by name with camelCase arguments.
export interface HostBridge {
  core: {
    invoke(command: string, args?: Record<string, unknown>, options?: { rawBytes?: boolean }): Promise<unknown>;
    /** The page has drawn its controls: keys the host kept since the window opened come now, in order. */
    inputReady?(): void;
  };
  bytes: {
    upload(bytes: Uint8Array): Promise<string>;
    read(address: string): Promise<Uint8Array>;
  };
  event: {
    listen(event: string, handler: (e: { event: string; id: number; payload: unknown }) => void): Promise<() => void>;
    once(event: string, handler: (e: { event: string; id: number; payload: unknown }) => void): Promise<() => void>;
    emit(event: string, payload?: unknown): Promise<void>;
    emitTo(label: string, event: string, payload?: unknown): Promise<void>;
    listenLocal(event: string, handler: (e: { event: string; id: number | string; payload: unknown }) => void): () => void;
  };
  window: { readonly label: string };
  webview: { readonly label: string };
  // The platform operations by component (camelCase names), e.g. plugins.store.load({ path }).
  plugins?: Record<string, Record<string, (args?: Record<string, unknown>) => Promise<unknown>>>;
}

declare global {
  interface Window {
    __VELMOR__?: HostBridge;
    /** Set by the host before the page's scripts run: the window's label, and the profile get_profile answers. */
    __VELMOR_WINDOW__?: { label: string; profile?: string | null };
  }
}

export const BRIDGE_UNAVAILABLE = 'host bridge unavailable';

export function bridge(): HostBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__VELMOR__;
}

export function isHost(): boolean {
  return bridge() !== undefined;
}

export function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(BRIDGE_UNAVAILABLE);
  return b.core.invoke(command, args ?? {}) as Promise<T>;
}

// Like `invoke`, but byte replies arrive as a Uint8Array (no array of numbers is built).
export function invokeBytes(command: string, args?: Record<string, unknown>): Promise<Uint8Array> {
  const b = bridge();
  if (!b) return Promise.reject(BRIDGE_UNAVAILABLE);
  return b.core.invoke(command, args ?? {}, { rawBytes: true }) as Promise<Uint8Array>;
}

export function currentLabel(): string {
  return (typeof window !== 'undefined' && window.__VELMOR_WINDOW__?.label) || '';
}

/** Tells the host that the page can take keys: those typed while it loaded are handed to it now. */
export function signalInputReady(): void {
  bridge()?.core.inputReady?.();
}
