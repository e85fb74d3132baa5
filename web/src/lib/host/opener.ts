import { invoke } from './core';

// http, https, mailto and tel addresses, in the system's default handler.
export function openUrl(url: string): Promise<void> {
  return invoke<void>('plugin:opener|open_url', { url });
}

// Shows the folder that holds `path` in the file manager.
export function revealItemInDir(path: string): Promise<void> {
  return invoke<void>('plugin:opener|reveal_item_in_dir', { path });
}

// Opens an existing local folder in the file manager (the Options window only; folders only).
export function openPath(path: string): Promise<void> {
  return invoke<void>('plugin:opener|open_path', { path });
}
