import '@/styles.css';
import { StrictMode, useEffect, type ComponentType, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import { queryClient } from '@/lib/query-client';
import { AuthInitializer } from '@/lib/window/AuthInitializer';
import { signalInputReady } from '@/lib/host/core';
import { doubleClicks, useHostEvent } from '@/lib/host/use-host-event';

/** A double click on an element inside this attribute opens another window, which the keys typed next go to. */
const OPENS_WINDOW_ATTRIBUTE = 'data-opens-window';

// A double click on anything that opens no window: the keys the host holds in case it did come back now.
function giveKeysBackUnlessOpening({ x, y }: { x: number; y: number }): void {
  if (!document.elementFromPoint(x, y)?.closest(`[${OPENS_WINDOW_ATTRIBUTE}]`)) signalInputReady();
}

/**
 * Tells the host, once the page's first render is on screen, that keys may come: its effects run after
 * those of everything inside it, so the control that takes typing already has the focus. The host also
 * holds keys after each double click it tells the page of, in case it opens a window; a double click on
 * anything that opens none gives them back at once.
 */
export function InputReady({ children }: { children: ReactNode }) {
  useEffect(() => signalInputReady(), []);
  useHostEvent(doubleClicks, giveKeysBackUnlessOpening, 'double clicks');
  return <>{children}</>;
}

/** The one entry of every page; `loading` is what the page shows until its session is known. */
export function renderApp(container: HTMLElement | null, Root: ComponentType, loading?: ReactNode): void {
  if (!container) throw new Error('Page has no root element');
  createRoot(container).render(
    <StrictMode>
      <InputReady>
        <QueryClientProvider client={queryClient}>
          <AuthInitializer loading={loading}>
            <Root />
          </AuthInitializer>
        </QueryClientProvider>
      </InputReady>
    </StrictMode>,
  );
}
