import { invoke } from './core';

const os = <T = string>(op: string) => invoke<T>(`plugin:os|${op}`);

export const platform = () => os<'linux' | 'windows' | 'macos' | string>('platform');
export const type = () => os('os_type');
