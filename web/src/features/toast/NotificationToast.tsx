import { useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';
import { flushSync } from 'react-dom';
import { emit, emitTo, listen, type UnlistenFn } from '@/lib/host/event';
import { platform } from '@/lib/host/os';
import { moveWindow, Position } from '@/lib/host/positioner';
import { getCurrentWindow } from '@/lib/host/window';
import { PIXEL_FONT_STACK } from '@/lib/fonts';
import { PRODUCT_NAME } from '@/lib/constants';

/** How long a toast stays on screen when nobody touches it. */
export const TOAST_LIFETIME_MS = 5000;
/** Sent to every window when a toast is clicked; the contact list opens the sender's conversation. */
export const CHAT_NOTIFICATION_CLICKED = 'chat-notification-clicked';

/**
 * The ready toast: the main window keeps one toast window loaded and hidden (its page opened with
 * `standby=1`), so that a message shows in it at once instead of in a window still to be made.
 * - TOAST_SHOW, to the ready toast: the toast's three values (a `ToastQuery`); it shows them for its lifetime
 *   and then hides again;
 * - TOAST_READY, from the toast to the main window: {`label`}, each time it is hidden and can take the next;
 * - TOAST_STANDBY_END, to every window: ready toasts close (the one showing closes when it has gone).
 */
export const TOAST_SHOW = 'toast-show';
export const TOAST_READY = 'toast-ready';
export const TOAST_STANDBY_END = 'toast-standby-end';
export const TOAST_STANDBY_PARAM = 'standby';

export interface ToastQuery {
  message: string;
  description: string;
  senderId: string | null;
}

/** The toast's three query values; missing or empty ones take their defaults. */
export function readToastQuery(search: string): ToastQuery {
  const params = new URLSearchParams(search);
  return {
    message: params.get('message') || 'Unknown',
    description: params.get('description') || '',
    senderId: params.get('senderId') || null,
  };
}

/** The values a TOAST_SHOW carries, read like the query's: anything else takes the defaults. */
export function readToastPayload(payload: unknown): ToastQuery {
  const p = (payload && typeof payload === 'object' ? payload : {}) as Record<string, unknown>;
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  return {
    message: text(p.message) || 'Unknown',
    description: text(p.description),
    senderId: text(p.senderId) || null,
  };
}

const TEXT_COLOR = '#31497C';
const BACKGROUND = 'linear-gradient(to bottom, #c9d9f1 0%, #f6f6f6 50%, #c9d9f1 100%)';
const TOAST_FONT = PIXEL_FONT_STACK;
const EMPTY: ToastQuery = { message: '', description: '', senderId: null };

function closeToast(): Promise<void> {
  return getCurrentWindow()
    .close()
    .catch((error: unknown) => console.error('Failed to close notification window:', error));
}

async function placeToast(): Promise<void> {
  try {
    const name = await platform();
    await moveWindow(name === 'macos' ? Position.TopRight : Position.BottomRight);
  } catch (error) {
    console.error('Failed to position notification window:', error);
  }
}

/**
 * The toast that announces an incoming message; a click opens the conversation with its sender. Opened with
 * the message in its address it shows it and closes; opened as the ready toast it waits hidden for TOAST_SHOW.
 */
export function NotificationToast() {
  const [standby] = useState(() => new URLSearchParams(window.location.search).get(TOAST_STANDBY_PARAM) === '1');
  const [toast, setToast] = useState<ToastQuery>(() => (standby ? EMPTY : readToastQuery(window.location.search)));
  const { message, description, senderId } = toast;
  const clicking = useRef(false);
  // The ready toast's end of one showing (hide, or close when the main window no longer keeps it).
  const finish = useRef<() => Promise<void>>(closeToast);

  useEffect(() => {
    void placeToast();
    if (standby) return undefined;
    // Pointing at the toast does not hold it open.
    const timer = setTimeout(() => void closeToast(), TOAST_LIFETIME_MS);
    return () => clearTimeout(timer);
  }, [standby]);

  useEffect(() => {
    if (!standby) return undefined;
    const win = getCurrentWindow();
    let timer: ReturnType<typeof setTimeout> | null = null;
    let ended = false;
    let gone = false;
    const ready = () => emitTo('main', TOAST_READY, { label: win.label }).catch((error: unknown) => console.error('Failed to offer notification window:', error));
    const end = async () => {
      if (timer) clearTimeout(timer);
      timer = null;
      if (ended) return closeToast();
      await win.hide().catch((error: unknown) => console.error('Failed to hide notification window:', error));
      clicking.current = false;
      setToast(EMPTY);
      await ready();
    };
    finish.current = end;
    const stops: Promise<UnlistenFn>[] = [
      listen(TOAST_SHOW, (event) => {
        if (gone || timer) return; // one message per showing: the main window waits for TOAST_READY
        // The text is in the page before the window is shown, so that its first frame holds it.
        flushSync(() => setToast(readToastPayload(event.payload)));
        void placeToast();
        win.show().catch((error: unknown) => console.error('Failed to show notification window:', error));
        timer = setTimeout(() => void end(), TOAST_LIFETIME_MS);
      }),
      listen(TOAST_STANDBY_END, () => {
        ended = true;
        if (!timer && !gone) {
          gone = true;
          void closeToast();
        }
      }),
    ];
    Promise.all(stops).then(ready, (error: unknown) => console.error('Failed to listen for notifications:', error));
    return () => {
      gone = true;
      if (timer) clearTimeout(timer);
      for (const stop of stops) void stop.then((unlisten) => unlisten()).catch(() => undefined);
    };
  }, [standby]);

  const handleClick = useCallback(async () => {
    if (clicking.current) return;
    clicking.current = true;
    if (senderId) {
      try {
        await emit(CHAT_NOTIFICATION_CLICKED, { senderId });
      } catch (error) {
        // The toast stays until its timer closes it; another click may try again.
        console.error('Failed to send notification click:', error);
        clicking.current = false;
        return;
      }
    }
    await finish.current();
  }, [senderId]);

  const handleClose = useCallback((event: MouseEvent) => {
    event.stopPropagation();
    void finish.current();
  }, []);

  return (
    <div
      data-testid="notification-toast"
      className="flex h-screen w-screen flex-col overflow-hidden select-none"
      style={{ background: BACKGROUND, cursor: 'pointer' }}
      onClick={handleClick}
    >
      <div className="flex shrink-0 items-center justify-between" style={{ padding: '0.125rem 0.25rem' }}>
        <div className="flex min-w-0 items-center" style={{ gap: '0.25rem' }}>
          <img src="/qiv.png" alt="" draggable={false} style={{ width: '1.5rem', height: '1.5rem' }} />
          <span className="text-sm" style={{ color: TEXT_COLOR, fontFamily: TOAST_FONT }}>
            {PRODUCT_NAME}
          </span>
        </div>
        <button
          type="button"
          title="Close"
          aria-label="Close"
          onClick={handleClose}
          style={{
            width: '1.5rem',
            height: '1.5rem',
            minWidth: 0,
            minHeight: 0,
            padding: 0,
            border: '1px solid #ffffff',
            borderRadius: '0.25rem',
            boxShadow: 'none',
            background: '#bf3128',
            color: '#ffffff',
            fontWeight: 'bold',
            lineHeight: 1,
            cursor: 'pointer',
          }}
        >
          ×
        </button>
      </div>
      <div
        className="relative min-h-0 flex-1 overflow-hidden"
        style={{ border: '0.5px solid #9A9FD0', margin: '0.125rem', padding: '0.25rem', color: TEXT_COLOR }}
      >
        <div data-testid="toast-title" className="truncate font-bold" style={{ maxWidth: '300px' }}>
          {message}
        </div>
        <div data-testid="toast-description" className="line-clamp-2 break-all">
          {description}
        </div>
        <img
          src="/velmor-logo.png"
          alt=""
          draggable={false}
          className="absolute"
          style={{ height: '1.5rem', right: '0.125rem', bottom: '0.125rem' }}
        />
      </div>
    </div>
  );
}
