import { invoke } from './core';

export type Permission = 'granted' | 'denied' | 'default';

export function isPermissionGranted(): Promise<boolean> {
  return invoke<boolean>('plugin:notification|is_permission_granted');
}

export function requestPermission(): Promise<Permission> {
  return invoke<Permission>('plugin:notification|request_permission');
}

export function sendNotification(options: string | { title: string; body?: string; sound?: string }): Promise<void> {
  const o = typeof options === 'string' ? { title: options } : options;
  return invoke<void>('plugin:notification|notify', { options: o });
}
