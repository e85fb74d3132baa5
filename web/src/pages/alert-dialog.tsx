import { AlertDialogWindow } from '@/features/dialogs';
import { renderApp } from '@/lib/window';

renderApp(document.getElementById('root'), AlertDialogWindow);
