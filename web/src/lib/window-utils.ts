import { WebviewWindow, type WindowOptions } from '@/lib/host/webview-window';

const DEV_SERVER_PORT = '1420';
const LOCAL_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]', '::1']);

/** Address of a page: from the local development server when this page came from it, else unchanged. */
export function resolvePageUrl(path: string, location: Location = window.location): string {
  if (location.protocol === 'http:' && LOCAL_HOSTS.has(location.hostname) && location.port === DEV_SERVER_PORT) {
    return `${location.protocol}//${location.host}${path}`;
  }
  return path;
}

export type CreateWindowOptions = Omit<WindowOptions, 'label' | 'url'>;

/** Opens a window showing a page; returns at once and only logs how the creation went. */
export function createWindow(label: string, url: string, options: CreateWindowOptions = {}): WebviewWindow {
  const win = new WebviewWindow(label, { ...options, url: resolvePageUrl(url) });
  win.once('created', () => {
    console.log(`Window '${label}' created successfully`);
  });
  win.once('error', (notice: { payload?: unknown }) => {
    console.error(`Error creating window '${label}':`, notice?.payload ?? notice);
  });
  return win;
}

/** A dialog page's address with its query values encoded as URI components. */
export function dialogAddress(page: string, values: Record<string, string>): string {
  const query = Object.entries(values)
    .map(([key, value]) => `${encodeURIComponent(key)}=${encodeURIComponent(value)}`)
    .join('&');
  return query ? `${page}?${query}` : page;
}

/**
 * Opens the program's confirmation window ("alert-dialog"): OK emits `event` to every window. The caller
 * starts waiting for `event` when the window reports that it was created; a window that fails to open
 * (another confirmation holds the label) confirms nothing.
 */
export function openConfirmation(title: string, description: string, event: string): WebviewWindow {
  return createWindow('alert-dialog', dialogAddress('/alert-dialog.html', { title, description, event }), {
    title,
    width: 320,
    height: 140,
    resizable: true,
    decorations: false,
    transparent: true,
    center: true,
  });
}
