// The message and nudge sounds, through this window's sound manager.
import { soundManager } from '@/features/sounds';

export const playMessageSound = () => soundManager.playMessageSound();
export const playNudgeSound = () => soundManager.playNudgeSound();
