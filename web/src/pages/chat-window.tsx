import { renderApp, WindowFrame } from '@/lib/window';

const contactName = new URLSearchParams(window.location.search).get('contactName') ?? '';

// The window's frame; the conversation itself is built by the conversations feature.
function Root() {
  return <WindowFrame title={contactName || 'Chat'} />;
}

renderApp(document.getElementById('root'), Root);
