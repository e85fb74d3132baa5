export {
  NotificationToast,
  readToastQuery,
  readToastPayload,
  TOAST_LIFETIME_MS,
  CHAT_NOTIFICATION_CLICKED,
  TOAST_SHOW,
  TOAST_READY,
  TOAST_STANDBY_END,
  TOAST_STANDBY_PARAM,
} from '@/features/toast/NotificationToast';
export type { ToastQuery } from '@/features/toast/NotificationToast';
