import { renderApp } from '@/lib/window';

// Toast windows draw no title bar; the toast itself is built by the notifications feature.
function Root() {
  return <div className="h-screen" />;
}

renderApp(document.getElementById('root'), Root);
