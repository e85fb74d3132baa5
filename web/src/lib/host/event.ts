import { BRIDGE_UNAVAILABLE, bridge } from './core';

export type UnlistenFn = () => void;

export interface HostEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export function listen<T>(event: string, handler: (e: HostEvent<T>) => void): Promise<UnlistenFn> {
  const b = bridge();
  if (!b) return Promise.reject(BRIDGE_UNAVAILABLE);
  return b.event.listen(event, handler as (e: HostEvent<unknown>) => void);
}

export function once<T>(event: string, handler: (e: HostEvent<T>) => void): Promise<UnlistenFn> {
  const b = bridge();
  if (!b) return Promise.reject(BRIDGE_UNAVAILABLE);
  return b.event.once(event, handler as (e: HostEvent<unknown>) => void);
}

export function emit(event: string, payload?: unknown): Promise<void> {
  const b = bridge();
  if (!b) return Promise.reject(BRIDGE_UNAVAILABLE);
  return b.event.emit(event, payload);
}

export function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  const b = bridge();
  if (!b) return Promise.reject(BRIDGE_UNAVAILABLE);
  return b.event.emitTo(label, event, payload);
}
