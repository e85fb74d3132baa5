import { MainApp, MainLoadingScreen } from '@/features/main-window';
import { renderApp } from '@/lib/window';

renderApp(document.getElementById('root'), MainApp, <MainLoadingScreen />);
