// Opens a toast window for an incoming message. The toast page itself is its own feature; this only creates
// the window with the address and options the toast expects.
import { WINDOW_KINDS, createWindow } from '@/lib/window-utils';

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
