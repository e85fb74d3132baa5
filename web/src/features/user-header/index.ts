export { UserHeader, openOptionsWindow, openProfilePictureWindow } from '@/features/user-header/UserHeader';
export { NewsTicker } from '@/features/user-header/NewsTicker';
export { useUpdatePresence, getTopHeadlines, useTopHeadlines, userHeaderKeys } from '@/features/user-header/hooks';
export type { NewsArticle, HeadlinesData } from '@/features/user-header/hooks';
