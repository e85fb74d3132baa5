// Typed wrappers of the program's own commands (open to every window).
import { invoke, invokeBytes } from './core';
import { toUint8Array, type ByteSource } from './bytes';

export interface NotificationSettings {
  enabled: boolean;
  soundEnabled: boolean;
  soundVolume: number;
  desktopAlerts: boolean;
}
export interface StartupSettings {
  autoLaunch: boolean;
  startMinimized: boolean;
}
export interface FileSettings {
  downloadLocation: string;
  autoAcceptFrom: string[];
}
export interface AppSettings {
  notifications: NotificationSettings;
  startup: StartupSettings;
  files: FileSettings;
}
export interface AuthPreferences {
  rememberMe: boolean;
  rememberPassword: boolean;
  signInAutomatically: boolean;
  rememberedEmail: string | null;
  encryptedPassword: string | null;
}
export type RememberedCredentials = [string | null, string | null];
export type SoundType = 'nudge' | 'message' | 'video_call' | 'contact_online' | 'contact_offline';
export interface SoundEventPayload {
  soundFile: string;
  volume: number;
}

export const getSettings = () => invoke<AppSettings>('get_settings');
export const resetSettings = () => invoke<null>('reset_settings');
export const updateNotificationSettings = (notifications: NotificationSettings) =>
  invoke<null>('update_notification_settings', { notifications });
export const updateStartupSettings = (startup: StartupSettings) => invoke<null>('update_startup_settings', { startup });
export const updateFileSettings = (files: FileSettings) => invoke<null>('update_file_settings', { files });

export const saveAuthPreferences = (preferences: AuthPreferences, password?: string | null) =>
  invoke<null>('save_auth_preferences', { preferences, password: password ?? null });

export const openChatWindow = (contactUserId: string, contactName?: string | null) =>
  invoke<null>('open_chat_window', { dialogWindow: contactUserId, contactName: contactName ?? null });
export const setAutoLaunch = (enabled: boolean) => invoke<null>('set_auto_launch', { enabled });

// The file's bytes (read by the page out of band, without an array of numbers in between).
export const readFileBytes = (path: string): Promise<Uint8Array> => invokeBytes('read_file_bytes', { path });
// Saves bytes under a plain file name in the Downloads folder; resolves with the full path. An
// existing file of that name is replaced, unless `keepExisting` is set: then it is kept and the
// bytes take the first free name ("name (1).ext", "name (2).ext", ...), which the path tells.
export const saveFile = (filename: string, fileData: ByteSource, options?: { keepExisting?: boolean }) =>
  invoke<string>('save_file', {
    fileData: toUint8Array(fileData),
    filename,
    ...(options?.keepExisting ? { keepExisting: true } : {}),
  });
