export { MainApp } from '@/features/main-window/MainApp';
export { SignInScreen } from '@/features/main-window/SignInScreen';
export { RegisterScreen } from '@/features/main-window/RegisterScreen';
export { MainScreen, MAIN_TABS } from '@/features/main-window/MainScreen';
export { SideTabs } from '@/features/main-window/SideTabs';
export { MainMenuBar } from '@/features/main-window/MainMenuBar';
export { MainLoadingScreen } from '@/features/main-window/MainLoadingScreen';
export { openAddContactWindow, openAddGroupWindow } from '@/features/main-window/open-windows';
export * from '@/features/main-window/form-rules';
