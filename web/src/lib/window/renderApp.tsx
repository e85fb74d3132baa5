import '@/styles.css';
import { StrictMode, type ComponentType } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import { queryClient } from '@/lib/query-client';
import { AuthInitializer } from '@/lib/window/AuthInitializer';

/** The one entry of every page. */
export function renderApp(container: HTMLElement | null, Root: ComponentType, showLoading = false): void {
  if (!container) throw new Error('Page has no root element');
  createRoot(container).render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <AuthInitializer showLoading={showLoading}>
          <Root />
        </AuthInitializer>
      </QueryClientProvider>
    </StrictMode>,
  );
}
