export { SoundManager, soundManager } from '@/features/sounds/sound-manager';
export type { SoundEventPayload, SoundType } from '@/features/sounds/sound-manager';
