import { useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';
import { emit } from '@/lib/host/event';
import { platform } from '@/lib/host/os';
import { moveWindow, Position } from '@/lib/host/positioner';
import { getCurrentWindow } from '@/lib/host/window';
import { PIXEL_FONT_STACK } from '@/lib/fonts';
import { PRODUCT_NAME } from '@/lib/constants';

/** How long a toast stays on screen when nobody touches it. */
export const TOAST_LIFETIME_MS = 5000;
/** Sent to every window when a toast is clicked; the contact list opens the sender's conversation. */
export const CHAT_NOTIFICATION_CLICKED = 'chat-notification-clicked';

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

const TEXT_COLOR = '#31497C';
const BACKGROUND = 'linear-gradient(to bottom, #c9d9f1 0%, #f6f6f6 50%, #c9d9f1 100%)';
const TOAST_FONT = PIXEL_FONT_STACK;

function closeToast(): Promise<void> {
  return getCurrentWindow()
    .close()
    .catch((error: unknown) => console.error('Failed to close notification window:', error));
}

/** The toast that announces an incoming message; a click opens the conversation with its sender. */
export function NotificationToast() {
  const [{ message, description, senderId }] = useState(() => readToastQuery(window.location.search));
  const clicking = useRef(false);

  useEffect(() => {
    (async () => {
      try {
        const name = await platform();
        await moveWindow(name === 'macos' ? Position.TopRight : Position.BottomRight);
      } catch (error) {
        console.error('Failed to position notification window:', error);
      }
    })();
    // Pointing at the toast does not hold it open.
    const timer = setTimeout(() => void closeToast(), TOAST_LIFETIME_MS);
    return () => clearTimeout(timer);
  }, []);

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
    await closeToast();
  }, [senderId]);

  const handleClose = useCallback((event: MouseEvent) => {
    event.stopPropagation();
    void closeToast();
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
