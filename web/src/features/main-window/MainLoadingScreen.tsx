import { LoadingScreen } from '@/lib/window';
import { MainMenuBar } from '@/features/main-window/MainMenuBar';

/** The main window while its session is read: its frame and menu bar around the progress ring. */
export function MainLoadingScreen() {
  return <LoadingScreen menu={<MainMenuBar />} />;
}
