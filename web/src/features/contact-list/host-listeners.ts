import { useEffect, useRef } from 'react';
import { listen, type UnlistenFn } from '@/lib/host/event';
import { getCurrentWindow } from '@/lib/host/window';

type Start<T> = (handler: (payload: T) => void) => Promise<UnlistenFn>;

/** Starts a host event listener for as long as the component is mounted (also when it unmounts first). */
export function useHostListener<T>(start: Start<T>, handler: (payload: T) => void, what: string) {
  const current = useRef(handler);
  current.current = handler;
  useEffect(() => {
    let stop: UnlistenFn | null = null;
    let gone = false;
    start((payload) => current.current(payload))
      .then((unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      })
      .catch((error: unknown) => {
        console.error(`Failed to listen for ${what}:`, error);
      });
    return () => {
      gone = true;
      stop?.();
    };
    // `start` names a fixed event source: the listener is made once per mount
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

/** Events sent to this window only. */
export const onMainWindow =
  <T,>(event: string): Start<T> =>
  (handler) =>
    getCurrentWindow().listen<T>(event, (e) => handler(e.payload));

/** App-wide events. */
export const appWide =
  <T,>(event: string): Start<T> =>
  (handler) =>
    listen<T>(event, (e) => handler(e.payload));
