import { create } from 'zustand';
import { invoke } from '@/lib/host/core';
import { listen } from '@/lib/host/event';

import type { AppSettings, FileSettings, NotificationSettings, StartupSettings } from '@/lib/host/commands';

// The record's types are the host command's own; the mirror re-exports them for its callers.
export type { AppSettings, FileSettings, NotificationSettings, StartupSettings } from '@/lib/host/commands';

export const DEFAULT_SETTINGS: AppSettings = Object.freeze({
  notifications: Object.freeze({ enabled: true, soundEnabled: true, soundVolume: 80, desktopAlerts: true }),
  startup: Object.freeze({ autoLaunch: false, startMinimized: false }),
  files: Object.freeze({ downloadLocation: '', autoAcceptFrom: Object.freeze([]) as unknown as string[] }),
}) as AppSettings;

interface SettingsState {
  settings: AppSettings;
  /** The settings are the host's: loaded, or reset by the host. Until then they are only the defaults. */
  loaded: boolean;
  loadSettings(): Promise<void>;
  updateNotificationSettings(changes: Partial<NotificationSettings>): Promise<void>;
  updateStartupSettings(changes: Partial<StartupSettings>): Promise<void>;
  updateFileSettings(changes: Partial<FileSettings>): Promise<void>;
  resetSettings(): Promise<void>;
}

type Section = keyof AppSettings;

const SECTION_COMMANDS: Record<Section, { command: string; failure: string }> = {
  notifications: { command: 'update_notification_settings', failure: 'Failed to update notification settings:' },
  startup: { command: 'update_startup_settings', failure: 'Failed to update startup settings:' },
  files: { command: 'update_file_settings', failure: 'Failed to update file settings:' },
};

export const useSettingsStore = create<SettingsState>((set, get) => {
  async function updateSection<S extends Section>(section: S, changes: Partial<AppSettings[S]>): Promise<void> {
    const current = get().settings;
    set({ settings: { ...current, [section]: { ...current[section], ...changes } } });
    const { command, failure } = SECTION_COMMANDS[section];
    try {
      await invoke(command, { [section]: get().settings[section] });
    } catch (error) {
      console.error(failure, error);
    }
  }

  return {
    settings: DEFAULT_SETTINGS,
    loaded: false,

    async loadSettings() {
      try {
        const loaded = await invoke<AppSettings>('get_settings');
        set({ settings: loaded, loaded: true });
        await listen<Partial<AppSettings>>('settings-changed', (event) => {
          set({ settings: { ...get().settings, ...event.payload } });
        });
        await listen<AppSettings>('settings-reset', (event) => {
          set({ settings: event.payload });
        });
      } catch (error) {
        console.error('Failed to load settings:', error);
      }
    },

    updateNotificationSettings: (changes) => updateSection('notifications', changes),
    updateStartupSettings: (changes) => updateSection('startup', changes),
    updateFileSettings: (changes) => updateSection('files', changes),

    async resetSettings() {
      set({ settings: DEFAULT_SETTINGS });
      try {
        await invoke('reset_settings');
        set({ loaded: true });
      } catch (error) {
        console.error('Failed to reset settings:', error);
      }
    },
  };
});

export const useNotificationSettings = () => useSettingsStore((state) => state.settings.notifications);
export const useStartupSettings = () => useSettingsStore((state) => state.settings.startup);
export const useFileSettings = () => useSettingsStore((state) => state.settings.files);
export const useSettingsLoaded = () => useSettingsStore((state) => state.loaded);

export function useSettingsActions() {
  const updateNotificationSettings = useSettingsStore((s) => s.updateNotificationSettings);
  const updateStartupSettings = useSettingsStore((s) => s.updateStartupSettings);
  const updateFileSettings = useSettingsStore((s) => s.updateFileSettings);
  const resetSettings = useSettingsStore((s) => s.resetSettings);
  return { updateNotificationSettings, updateStartupSettings, updateFileSettings, resetSettings };
}
