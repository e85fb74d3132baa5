import { useEffect } from 'react';
import { listen, type UnlistenFn } from '@/lib/host/event';

/** Listens to an app-wide event while `enabled`; the listener goes when the inputs change or the window closes. */
export function useAppEvent<T>(name: string, enabled: boolean, handler: (payload: T) => void, deps: unknown[]) {
  useEffect(() => {
    if (!enabled) return undefined;
    let unlisten: UnlistenFn | null = null;
    let gone = false;
    listen<T>(name, (event) => handler(event.payload))
      .then((un) => {
        if (gone) un();
        else unlisten = un;
      })
      .catch((error: unknown) => console.error(`Failed to listen for ${name}:`, error));
    return () => {
      gone = true;
      unlisten?.();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [name, enabled, ...deps]);
}
