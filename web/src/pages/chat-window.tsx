import { renderApp } from '@/lib/window';
import { ConversationWindow } from '@/features/conversation';

renderApp(document.getElementById('root'), ConversationWindow);
