// Message and nudge sounds. The sound manager asks the host to play a sound type at the user's volume;
// the host broadcasts "play-sound" and every window's manager plays the file. Until the shared manager is
// part of the build, this plays through the same command with the same rules.
import { playSound } from '@/lib/host/commands';
import { useSettingsStore } from '@/lib/settings-store';

async function play(soundType: 'message' | 'nudge'): Promise<void> {
  const { soundEnabled, soundVolume } = useSettingsStore.getState().settings.notifications;
  if (!soundEnabled) return;
  try {
    await playSound(soundType, soundVolume / 100);
  } catch (error) {
    console.error(`Failed to play sound ${soundType}:`, error);
    throw error;
  }
}

export const playMessageSound = () => play('message');
export const playNudgeSound = () => play('nudge');
