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

/** The program's frameless dialogs: drawn by their page, on a transparent window, in the middle of the screen. */
const DIALOG: CreateWindowOptions = { decorations: false, transparent: true, center: true };

/** The window options of each kind of window the front end opens, by the kind's window label. */
export const WINDOW_KINDS = {
  'add-contact': { ...DIALOG, title: 'Add a Contact', width: 640, height: 500, resizable: false },
  'add-group': { ...DIALOG, title: 'Add a New Group', width: 640, height: 500, resizable: false },
  'add-to-group': { ...DIALOG, title: 'Add to Group', width: 640, height: 500, resizable: false },
  'remove-contact': { ...DIALOG, title: 'Remove Contact', width: 320, height: 140, resizable: true },
  'profile-picture-upload': { ...DIALOG, title: 'My Display Picture', width: 400, height: 500, resizable: false },
  options: { ...DIALOG, title: 'Options', width: 480, height: 600, resizable: false },
  // The confirmation window takes its title from the question it asks.
  'alert-dialog': { ...DIALOG, width: 320, height: 140, resizable: true },
  // A toast: in a corner, over everything, never taking the focus.
  notification: {
    width: 300,
    height: 120,
    decorations: false,
    transparent: true,
    alwaysOnTop: true,
    skipTaskbar: true,
    resizable: false,
    focus: false,
  },
} as const satisfies Record<string, CreateWindowOptions>;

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
    ...WINDOW_KINDS['alert-dialog'],
    title,
  });
}
