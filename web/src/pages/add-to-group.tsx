import { AddToGroupWindow } from '@/features/dialogs';
import { renderApp } from '@/lib/window';

renderApp(document.getElementById('root'), AddToGroupWindow);
