import { invoke } from '@/lib/host/core';
import { listen } from '@/lib/host/event';
import { useSettingsStore, type NotificationSettings } from '@/lib/settings-store';

/** The sound names the host knows. */
export type SoundType = 'nudge' | 'message' | 'video_call' | 'contact_online' | 'contact_offline';

/** Payload of the app-wide "play-sound" event sent by the host. */
export interface SoundEventPayload {
  /** "sounds/" and the file name, e.g. "sounds/nudge.mp3". */
  soundFile: string;
  /** 0 to 1. */
  volume: number;
}

const PLAY_SOUND_EVENT = 'play-sound';
const DEFAULT_LOOP_INTERVAL_MS = 2000;

function notificationSettings(): NotificationSettings {
  return useSettingsStore.getState().settings.notifications;
}

/**
 * Plays the program's sounds. A sound is asked of the host (`play_sound`), which broadcasts "play-sound" to
 * every window; each window's manager then plays the named file from the page's own assets.
 */
export class SoundManager {
  /** One element per sound file, reused for the page's life. */
  private audioElements = new Map<string, HTMLAudioElement>();
  private initialized = false;
  private loopingSoundType: string | null = null;
  private loopingIntervalId: ReturnType<typeof setTimeout> | null = null;
  /** Bumped whenever a loop starts or stops, so a pending step of an older loop knows it is over. */
  private loopGeneration = 0;

  constructor() {
    void this.setupEventListener();
  }

  async setupEventListener(): Promise<void> {
    if (this.initialized) return;
    try {
      await listen<SoundEventPayload>(PLAY_SOUND_EVENT, (event) => {
        const payload = event.payload;
        if (!payload || typeof payload.soundFile !== 'string') {
          console.error('Error playing sound: the event names no sound file', payload);
          return;
        }
        void this.playAudioFile(payload.soundFile, payload.volume);
      });
      this.initialized = true;
    } catch (error) {
      console.error('Failed to set up sound event listener:', error);
    }
  }

  async playAudioFile(soundFile: string, volume: number): Promise<void> {
    if (!notificationSettings().soundEnabled) return;
    try {
      let audio = this.audioElements.get(soundFile);
      if (!audio) {
        audio = new Audio(`/${soundFile}`);
        this.audioElements.set(soundFile, audio);
      }
      // A sound of the same file still playing starts again from its beginning.
      audio.currentTime = 0;
      audio.volume = volume;
      await audio.play();
    } catch (error) {
      if (error instanceof DOMException && error.name === 'NotAllowedError') {
        console.error(`Failed to play sound ${soundFile}:`, error);
      } else {
        console.error(`Error playing sound ${soundFile}:`, error);
      }
    }
  }

  /** Asks the host to play a sound in every window; sends nothing while sounds are off. */
  async play(soundType: SoundType | string): Promise<void> {
    const { soundEnabled, soundVolume } = notificationSettings();
    if (!soundEnabled) return;
    try {
      await invoke('play_sound', { soundType, volume: soundVolume / 100 });
    } catch (error) {
      console.error(`Failed to play sound ${soundType}:`, error);
      throw error;
    }
  }

  playMessageSound = () => this.play('message');
  playNudgeSound = () => this.play('nudge');
  playVideoCallSound = () => this.play('video_call');
  playContactOnlineSound = () => this.play('contact_online');
  playContactOfflineSound = () => this.play('contact_offline');

  /** Plays a sound whether or not sounds are on here; the listening windows still check their own setting. */
  async previewSound(soundType: SoundType | string): Promise<void> {
    const { soundVolume } = notificationSettings();
    try {
      await invoke('play_sound', { soundType, volume: soundVolume / 100 });
    } catch (error) {
      console.error(`Failed to preview sound ${soundType}:`, error);
    }
  }

  /**
   * Plays a sound now and again after every interval until stopped. The next wait begins once the host has
   * answered the previous request; a failed repeat ends the loop.
   */
  startLooping(soundType: SoundType | string, intervalMs: number = DEFAULT_LOOP_INTERVAL_MS): void {
    this.stopLooping();
    const generation = this.loopGeneration;
    this.loopingSoundType = soundType;
    const logFailure = (error: unknown) => console.error(`Failed to play looping sound ${soundType}:`, error);

    this.play(soundType).catch(logFailure);

    const wait = () => {
      this.loopingIntervalId = setTimeout(async () => {
        if (generation !== this.loopGeneration) return;
        try {
          await this.play(soundType);
        } catch (error) {
          logFailure(error);
          if (generation === this.loopGeneration) this.endLoop();
          return;
        }
        if (generation === this.loopGeneration) wait();
      }, intervalMs);
    };
    wait();
  }

  stopLooping(): void {
    this.endLoop();
  }

  isLooping(): boolean {
    return this.loopingSoundType !== null;
  }

  setEnabled(enabled: boolean): Promise<void> {
    return useSettingsStore.getState().updateNotificationSettings({ soundEnabled: enabled });
  }

  isEnabled(): boolean {
    return notificationSettings().soundEnabled;
  }

  /** Stores the volume in percent, clamped to 0..100 and rounded to a whole percent. */
  setVolume(volume: number): Promise<void> {
    if (Number.isNaN(volume)) return Promise.reject(new RangeError('Sound volume must be a number'));
    const soundVolume = Math.round(Math.min(100, Math.max(0, volume)));
    return useSettingsStore.getState().updateNotificationSettings({ soundVolume });
  }

  getVolume(): number {
    return notificationSettings().soundVolume;
  }

  getSettings(): NotificationSettings {
    return notificationSettings();
  }

  private endLoop(): void {
    if (this.loopingIntervalId !== null) clearTimeout(this.loopingIntervalId);
    this.loopingIntervalId = null;
    this.loopingSoundType = null;
    this.loopGeneration++;
  }
}

/** This page's sound manager, listening from the moment the page's scripts start. */
export const soundManager = new SoundManager();
