import { invoke } from './core';

export interface DialogFilter {
  name: string;
  extensions: string[];
}
export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}
export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}
export interface MessageDialogOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  okLabel?: string;
  cancelLabel?: string;
}

export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', { options });
}

export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke('plugin:dialog|save', { options });
}

function withOptions(text: string, options?: string | MessageDialogOptions): Record<string, unknown> {
  const o = typeof options === 'string' ? { title: options } : options ?? {};
  return { message: text, ...o };
}

export function message(text: string, options?: string | MessageDialogOptions): Promise<void> {
  return invoke('plugin:dialog|message', withOptions(text, options));
}

export function ask(text: string, options?: string | MessageDialogOptions): Promise<boolean> {
  return invoke('plugin:dialog|ask', withOptions(text, options));
}

export function confirm(text: string, options?: string | MessageDialogOptions): Promise<boolean> {
  return invoke('plugin:dialog|confirm', withOptions(text, options));
}
