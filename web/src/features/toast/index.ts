export { NotificationToast, readToastQuery, TOAST_LIFETIME_MS, CHAT_NOTIFICATION_CLICKED } from '@/features/toast/NotificationToast';
export type { ToastQuery } from '@/features/toast/NotificationToast';
