import { renderApp, WindowFrame } from '@/lib/window';

// The window's frame; its content is built by the feature that owns this window.
function Root() {
  return <WindowFrame title="Options" />;
}

renderApp(document.getElementById('root'), Root);
