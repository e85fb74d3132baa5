import { AddContactWizard } from '@/features/dialogs';
import { renderApp } from '@/lib/window';

renderApp(document.getElementById('root'), AddContactWizard);
