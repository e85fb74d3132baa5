import { renderApp } from '@/lib/window';
import { DisplayPictureWindow } from '@/features/profile';
// The display-picture window holds a sound manager like the other signed-in windows: it plays every sound
// the host announces while it is open.
import '@/features/sounds';

renderApp(document.getElementById('root'), DisplayPictureWindow);
