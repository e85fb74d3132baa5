import { invoke } from './core';

const os = <T = string>(op: string) => invoke<T>(`plugin:os|${op}`);

export const platform = () => os<'linux' | 'windows' | 'macos' | string>('platform');
export const version = () => os('version');
export const family = () => os<'unix' | 'windows'>('family');
export const type = () => os('os_type');
export const arch = () => os('arch');
export const locale = () => os<string | null>('locale');
export const exeExtension = () => os('exe_extension');
