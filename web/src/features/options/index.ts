export { OptionsWindow, OPTION_PAGES, initialOptionPage } from '@/features/options/OptionsWindow';
export type { OptionPageKey } from '@/features/options/OptionsWindow';
