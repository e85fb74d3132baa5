import { renderApp } from '@/lib/window';
import { DisplayPictureWindow } from '@/features/profile';

renderApp(document.getElementById('root'), DisplayPictureWindow);
