export { GeneratedAvatar } from '@/features/avatar/GeneratedAvatar';
export type { GeneratedAvatarProps } from '@/features/avatar/GeneratedAvatar';
/** The palette both callers pass. */
export const AVATAR_COLORS: readonly string[] = ['#0481f6', '#4edfb3', '#ff005b', '#ff7d10', '#ffb238'];
