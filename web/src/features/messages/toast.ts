// Opens toasts for incoming messages. The toast page itself is its own feature; this only gives it its window:
// the ready toast (kept loaded and hidden, see TOAST_SHOW) when it can take one, else a new window with the
// message in its address.
import { TOAST_LIFETIME_MS, TOAST_READY, TOAST_SHOW, TOAST_STANDBY_END, TOAST_STANDBY_PARAM } from '@/features/toast';
import { emit, emitTo, listen, type UnlistenFn } from '@/lib/host/event';
import { WINDOW_KINDS, createWindow, dialogAddress } from '@/lib/window-utils';

export function openNotificationWindow(message: string, description: string, senderId: string) {
  const label = `notification-${Date.now()}`;
  const url =
    '/notification.html?message=' +
    encodeURIComponent(message) +
    '&description=' +
    encodeURIComponent(description) +
    '&senderId=' +
    encodeURIComponent(senderId);
  return createWindow(label, url, WINDOW_KINDS.notification);
}

export interface ToastWindows {
  /** Shows a toast: in the ready toast when it is free, else in a window of its own. */
  open(message: string, description: string, senderId: string): void;
  /** Closes the ready toast (the one showing goes when its time is up). */
  end(): void;
}

/**
 * A toast asked for while the ready toast is about to go (its time nearly up) waits for it rather than for a new
 * window (a sender's next message comes as the last one's toast goes); at most twice this long.
 */
export const TOAST_HANDOVER_MS = 1000;

type ToastArgs = [message: string, description: string, senderId: string];

/**
 * The main window's toasts while a user is signed in: one toast window is made hidden, once the page is idle,
 * and reused for each toast it is free for; a toast that comes while it is busy or not ready yet gets a new
 * window, as one always did.
 */
export function toastWindows(schedule: (start: () => void) => () => void = whenIdle, now: () => number = Date.now): ToastWindows {
  let label: string | null = null;
  let ready = false;
  let ended = false;
  let shownAt = -Infinity;
  let waiting: { args: ToastArgs; timer: ReturnType<typeof setTimeout> } | null = null;
  let stopListening: Promise<UnlistenFn> | null = null;

  const show = (target: string, args: ToastArgs) => {
    ready = false;
    shownAt = now();
    const [message, description, senderId] = args;
    emitTo(target, TOAST_SHOW, { message, description, senderId }).catch((error: unknown) => {
      console.error('Failed to show notification:', error);
      openNotificationWindow(...args);
    });
  };

  const start = () => {
    // A ready toast left by an earlier page of this window (a reload) is not needed any more.
    void emit(TOAST_STANDBY_END).catch(() => undefined);
    const own = `notification-${Date.now()}`;
    label = own;
    stopListening = listen<{ label?: unknown }>(TOAST_READY, (event) => {
      if (ended || label !== own || event.payload?.label !== own) return;
      ready = true;
      if (!waiting) return;
      clearTimeout(waiting.timer);
      const { args } = waiting;
      waiting = null;
      show(own, args);
    });
    stopListening.then(
      () => {
        if (ended) return;
        const win = createWindow(own, dialogAddress('/notification.html', { [TOAST_STANDBY_PARAM]: '1' }), {
          ...WINDOW_KINDS.notification,
          visible: false,
        });
        void win.once('error', () => {
          if (label === own) label = null;
        });
      },
      (error: unknown) => console.error('Failed to listen for notifications:', error),
    );
  };
  const cancel = schedule(start);

  return {
    open(...args) {
      if (label && ready) return show(label, args);
      // Busy (it has shown something and not come back yet), and about to go.
      const going = Number.isFinite(shownAt) && now() - shownAt >= TOAST_LIFETIME_MS - TOAST_HANDOVER_MS;
      if (label && going && !waiting) {
        const timer = setTimeout(() => {
          waiting = null;
          openNotificationWindow(...args);
        }, 2 * TOAST_HANDOVER_MS);
        waiting = { args, timer };
        return;
      }
      openNotificationWindow(...args);
    },
    end() {
      ended = true;
      cancel();
      if (waiting) clearTimeout(waiting.timer);
      waiting = null;
      void stopListening?.then((unlisten) => unlisten()).catch(() => undefined);
      if (label) void emitTo(label, TOAST_STANDBY_END).catch(() => undefined);
      label = null;
    },
  };
}

/** Runs `task` once the page has a quiet moment (at the latest after a few seconds); answers its cancel. */
function whenIdle(task: () => void): () => void {
  if (typeof window.requestIdleCallback === 'function') {
    const id = window.requestIdleCallback(task, { timeout: 3000 });
    return () => window.cancelIdleCallback(id);
  }
  const id = setTimeout(task, 0);
  return () => clearTimeout(id);
}
