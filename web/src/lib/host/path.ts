import { invoke } from './core';

function dir(directory: string): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory });
}

export const homeDir = () => dir('Home');

export const join = (...paths: string[]) => invoke<string>('plugin:path|join', { paths });
export const resolve = (...paths: string[]) => invoke<string>('plugin:path|resolve', { paths });
