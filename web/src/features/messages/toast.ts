// Opens a toast window for an incoming message. The toast page itself is its own feature; this only creates
// the window with the address and options the toast expects.
import { createWindow } from '@/lib/window-utils';

export function openNotificationWindow(message: string, description: string, senderId: string) {
  const label = `notification-${Date.now()}`;
  const url =
    '/notification.html?message=' +
    encodeURIComponent(message) +
    '&description=' +
    encodeURIComponent(description) +
    '&senderId=' +
    encodeURIComponent(senderId);
  return createWindow(label, url, {
    width: 300,
    height: 120,
    decorations: false,
    transparent: true,
    alwaysOnTop: true,
    skipTaskbar: true,
    resizable: false,
    focus: false,
  });
}
