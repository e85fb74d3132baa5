import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../styles.css';

// Temporary page root until the page's own screens are mounted here.
export function mountPlaceholder(title: string): void {
  const container = document.getElementById('root');
  if (!container) throw new Error('Page has no root element');
  createRoot(container).render(
    <StrictMode>
      <div className="window" style={{ height: '100vh' }}>
        <div className="title-bar">
          <div className="title-bar-text">{title}</div>
        </div>
        <div className="window-body" data-testid="page-root">
          {title}
        </div>
      </div>
    </StrictMode>,
  );
}
