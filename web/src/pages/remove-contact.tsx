import { RemoveContactWindow } from '@/features/dialogs';
import { renderApp } from '@/lib/window';

renderApp(document.getElementById('root'), RemoveContactWindow);
