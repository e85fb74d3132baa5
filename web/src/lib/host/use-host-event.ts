import { useEffect, useRef } from 'react';
import { listen, type UnlistenFn } from '@/lib/host/event';
import { getCurrentWindow } from '@/lib/host/window';

/** Starts a host listener that calls `handler`; resolves with the function that ends it. */
export type HostListen<T> = (handler: (payload: T) => void) => Promise<UnlistenFn>;

/** Events sent to this window only. */
export const thisWindow =
  <T,>(event: string): HostListen<T> =>
  (handler) =>
    getCurrentWindow().listen<T>(event, (e) => handler(e.payload));

/** App-wide events. */
export const appWide =
  <T,>(event: string): HostListen<T> =>
  (handler) =>
    listen<T>(event, (e) => handler(e.payload));

/**
 * This window's double clicks as the window system pairs the presses (the third of four quick presses starts
 * a new pair, where the engine's click count, a mouse event's `detail`, goes on to 3 and then starts again at
 * 1), each at its point in CSS pixels. The host sends them to the window's own page only. Without a host the
 * listener is refused like any other (a rejected promise, never a throw while a component mounts).
 */
export const doubleClicks: HostListen<{ x: number; y: number }> = async (handler) =>
  listen<{ x?: unknown; y?: unknown } | null>('velmor://double-click', (e) => {
    const { x, y } = e.payload ?? {};
    if (typeof x === 'number' && typeof y === 'number') handler({ x, y });
  });

/**
 * Listens while the component is mounted and `start` is given, calling the latest `handler`. The listener
 * is made again when `what` or `key` change; one still starting when it is no longer wanted (the component
 * went, or the key changed) is ended as soon as it has started. `what` names the events in the error line.
 */
export function useHostEvent<T>(
  start: HostListen<T> | null,
  handler: (payload: T) => void,
  what: string,
  key: readonly unknown[] = [],
) {
  const current = useRef(handler);
  current.current = handler;
  const wanted = start !== null;
  useEffect(() => {
    if (!start) return undefined;
    let stop: UnlistenFn | null = null;
    let gone = false;
    start((payload) => current.current(payload))
      .then((unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      })
      .catch((error: unknown) => console.error(`Failed to listen for ${what}:`, error));
    return () => {
      gone = true;
      stop?.();
    };
    // `start` is made anew on every drawing; what it listens to is named by `what` and `key`
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [wanted, what, ...key]);
}
