import { renderApp, WindowFrame } from '@/lib/window';

// The window's frame; its content is built by the feature that owns this window.
function Root() {
  return <WindowFrame title="Add a Contact" />;
}

renderApp(document.getElementById('root'), Root);
