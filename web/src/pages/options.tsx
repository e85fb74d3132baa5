import { renderApp } from '@/lib/window';
import { OptionsWindow } from '@/features/options';

renderApp(document.getElementById('root'), OptionsWindow);
