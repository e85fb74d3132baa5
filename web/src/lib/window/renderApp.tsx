import '@/styles.css';
import { StrictMode, type ComponentType, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import { queryClient } from '@/lib/query-client';
import { AuthInitializer } from '@/lib/window/AuthInitializer';

/** The one entry of every page; `loading` is what the page shows until its session is known. */
export function renderApp(container: HTMLElement | null, Root: ComponentType, loading?: ReactNode): void {
  if (!container) throw new Error('Page has no root element');
  createRoot(container).render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <AuthInitializer loading={loading}>
          <Root />
        </AuthInitializer>
      </QueryClientProvider>
    </StrictMode>,
  );
}
