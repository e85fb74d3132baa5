import { invoke } from './core';

function dir(directory: string): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory });
}

export const downloadDir = () => dir('Download');
export const appDataDir = () => dir('AppData');
export const homeDir = () => dir('Home');
export const desktopDir = () => dir('Desktop');
export const documentDir = () => dir('Document');
export const tempDir = () => dir('Temp');

export const join = (...paths: string[]) => invoke<string>('plugin:path|join', { paths });
export const resolve = (...paths: string[]) => invoke<string>('plugin:path|resolve', { paths });
export const normalize = (path: string) => invoke<string>('plugin:path|normalize', { path });
export const dirname = (path: string) => invoke<string>('plugin:path|dirname', { path });
export const basename = (path: string, ext?: string) => invoke<string>('plugin:path|basename', { path, ext });
export const extname = (path: string) => invoke<string>('plugin:path|extname', { path });
export const isAbsolute = (path: string) => invoke<boolean>('plugin:path|is_absolute', { path });
