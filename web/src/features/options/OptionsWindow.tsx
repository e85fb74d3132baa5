import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useCurrentUser } from '@/lib/auth-hooks';
import { setAutoLaunch } from '@/lib/host/commands';
import { open as openDialog } from '@/lib/host/dialog';
import { openPath } from '@/lib/host/opener';
import { homeDir, join } from '@/lib/host/path';
import { getCurrentWindow } from '@/lib/host/window';
import { WindowFrame } from '@/lib/window';
import { openConfirmation } from '@/lib/window-utils';
import { thisWindow, useHostEvent } from '@/lib/host/use-host-event';
import {
  useFileSettings,
  useNotificationSettings,
  useSettingsActions,
  useSettingsLoaded,
  useSettingsStore,
  useStartupSettings,
} from '@/lib/settings-store';
import { useUpdateProfile } from '@/features/profile';
import { soundManager, type SoundType } from '@/features/sounds';
import { PIXEL_FONT_STACK } from '@/lib/fonts';

const HEADING_FONT = PIXEL_FONT_STACK;

export const OPTION_PAGES = [
  { label: 'General', key: 'general' },
  { label: 'Profile', key: 'profile' },
  { label: 'Privacy', key: 'privacy' },
  { label: 'Sounds', key: 'sounds' },
  { label: 'Files', key: 'files' },
] as const;

export type OptionPageKey = (typeof OPTION_PAGES)[number]['key'];

export const DEFAULT_DOWNLOADS_TEXT = 'Default Downloads folder';
export const RESET_QUESTION = 'Are you sure you want to reset all settings to their default values?';
/** What the reset's confirmation window emits on OK. */
export const RESET_CONFIRM_EVENT = 'reset-settings';

/** The page named by the query parameter `option`; General for any other value or none. */
export function initialOptionPage(search: string = window.location.search): OptionPageKey {
  const wanted = new URLSearchParams(search).get('option');
  return OPTION_PAGES.find((page) => page.key === wanted)?.key ?? 'general';
}

function closeWindow(): void {
  getCurrentWindow()
    .close()
    .catch((error: unknown) => console.error('Failed to close window:', error));
}

function Section({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <section className="flex flex-col gap-2 mb-3">
      <div className="flex items-center gap-2">
        <span className="font-bold whitespace-nowrap" style={{ fontFamily: HEADING_FONT }}>
          {title}
        </span>
        <span aria-hidden className="flex-1" style={{ height: 1, background: '#a0a0a0' }} />
      </div>
      {children}
    </section>
  );
}

function CheckBox({
  id,
  label,
  checked,
  onChange,
}: {
  id: string;
  label: string;
  checked: boolean;
  onChange(checked: boolean): void;
}) {
  return (
    <div className="field-row">
      <input id={id} type="checkbox" checked={checked} onChange={(event) => onChange(event.target.checked)} />
      <label htmlFor={id}>{label}</label>
    </div>
  );
}

function GeneralPage() {
  const startup = useStartupSettings();
  const notifications = useNotificationSettings();
  const { updateStartupSettings, updateNotificationSettings } = useSettingsActions();

  const loaded = useSettingsLoaded();

  // The system's start-up entry follows the setting, whichever window changed it; never the defaults
  // shown before the settings are loaded (a failed load would switch it off).
  useEffect(() => {
    if (!loaded) return;
    setAutoLaunch(startup.autoLaunch).catch((error: unknown) => console.error('Failed to set auto-launch:', error));
  }, [loaded, startup.autoLaunch]);

  return (
    <>
      <Section title="Startup Options">
        <CheckBox
          id="auto-launch"
          label="Run Velmor Messenger when the computer starts"
          checked={startup.autoLaunch}
          onChange={(autoLaunch) => void updateStartupSettings({ autoLaunch })}
        />
        <CheckBox
          id="start-minimized"
          label="Start minimized to system tray"
          checked={startup.startMinimized}
          onChange={(startMinimized) => void updateStartupSettings({ startMinimized })}
        />
      </Section>
      <Section title="Notifications">
        <CheckBox
          id="notifications-enabled"
          label="Enable all notifications"
          checked={notifications.enabled}
          onChange={(enabled) => void updateNotificationSettings({ enabled })}
        />
      </Section>
    </>
  );
}

function ProfilePage({
  displayName,
  personalMessage,
  onDisplayName,
  onPersonalMessage,
}: {
  displayName: string;
  personalMessage: string;
  onDisplayName(value: string): void;
  onPersonalMessage(value: string): void;
}) {
  return (
    <Section title="Display Name">
      <label htmlFor="display-name">Type your name as you want others to see it:</label>
      <input
        id="display-name"
        type="text"
        maxLength={50}
        placeholder="Enter your display name"
        value={displayName}
        onChange={(event) => onDisplayName(event.target.value)}
      />
      <label htmlFor="personal-message">Type your personal message for your contacts to see:</label>
      <input
        id="personal-message"
        type="text"
        maxLength={150}
        placeholder="What's on your mind?"
        value={personalMessage}
        onChange={(event) => onPersonalMessage(event.target.value)}
      />
    </Section>
  );
}

function PrivacyPage() {
  return (
    <Section title="Privacy Settings">
      <p>Control who can see your online status and contact you.</p>
      <p className="text-gray-500">Privacy settings will be available in a future update.</p>
    </Section>
  );
}

const PREVIEWS: ReadonlyArray<{ text: string; sound: SoundType }> = [
  { text: 'Preview message sound', sound: 'message' },
  { text: 'Preview sign in sound', sound: 'contact_online' },
  { text: 'Preview sign out sound', sound: 'contact_offline' },
  { text: 'Preview nudge sound', sound: 'nudge' },
];

function SoundsPage() {
  const notifications = useNotificationSettings();
  const { updateNotificationSettings } = useSettingsActions();
  const on = notifications.soundEnabled;
  return (
    <>
      <Section title="Sound Settings">
        <CheckBox
          id="sound-enabled"
          label="Enable notification sounds"
          checked={on}
          onChange={(soundEnabled) => void updateNotificationSettings({ soundEnabled })}
        />
        <label htmlFor="sound-volume">{`Sound Volume: ${notifications.soundVolume}%`}</label>
        <input
          id="sound-volume"
          type="range"
          min={0}
          max={100}
          value={notifications.soundVolume}
          disabled={!on}
          onChange={(event) => void updateNotificationSettings({ soundVolume: Number(event.target.value) })}
        />
        <CheckBox
          id="desktop-alerts"
          label="Show desktop notifications"
          checked={notifications.desktopAlerts}
          onChange={(desktopAlerts) => void updateNotificationSettings({ desktopAlerts })}
        />
      </Section>
      <Section title="Preview Sounds">
        {PREVIEWS.map((preview) => (
          <div
            key={preview.sound}
            role="button"
            aria-disabled={!on}
            className="flex items-center gap-2"
            style={{ opacity: on ? 1 : 0.5, cursor: on ? 'pointer' : 'not-allowed' }}
            onClick={() => {
              if (on) void soundManager.previewSound(preview.sound);
            }}
          >
            <img src="/sound.png" alt="" style={{ width: 40, height: 40 }} />
            <span>{preview.text}</span>
          </div>
        ))}
      </Section>
    </>
  );
}

function FilesPage() {
  const { downloadLocation } = useFileSettings();
  const { updateFileSettings } = useSettingsActions();
  const [location, setLocation] = useState('');

  useEffect(() => {
    if (downloadLocation !== '') {
      setLocation(downloadLocation);
      return undefined;
    }
    let live = true;
    homeDir()
      .then((home) => join(home, 'Downloads'))
      .then((path) => {
        if (live) setLocation(path);
      })
      .catch((error: unknown) => {
        console.error('Failed to get home directory:', error);
        if (live) setLocation(DEFAULT_DOWNLOADS_TEXT);
      });
    return () => {
      live = false;
    };
  }, [downloadLocation]);

  const browse = async () => {
    try {
      const chosen = await openDialog({ directory: true, multiple: false, title: 'Select Download Location' });
      const folder = Array.isArray(chosen) ? chosen[0] : chosen;
      if (typeof folder !== 'string' || folder === '') return;
      setLocation(folder);
      await updateFileSettings({ downloadLocation: folder });
    } catch (error) {
      console.error('Failed to open folder dialog:', error);
    }
  };

  const openFolder = async () => {
    try {
      await openPath(downloadLocation || location);
    } catch (error) {
      console.error('Failed to open folder:', error);
    }
  };

  return (
    <Section title="File Transfer Settings">
      <label htmlFor="download-location">Default download location:</label>
      <div className="flex gap-2">
        <input id="download-location" type="text" readOnly className="flex-1 min-w-0" value={location} />
        <button type="button" onClick={() => void browse()}>
          Browse...
        </button>
      </div>
      <button
        type="button"
        style={{ width: 150 }}
        disabled={location === '' || location === DEFAULT_DOWNLOADS_TEXT}
        onClick={() => void openFolder()}
      >
        Open Folder
      </button>
      <p className="text-xs text-gray-500">
        Files will be saved to your selected location. If no location is specified, files will be saved to your
        default Downloads folder.
      </p>
    </Section>
  );
}

/** Content of the Options window. */
export function OptionsWindow() {
  const [page, setPage] = useState<OptionPageKey>(() => initialOptionPage());
  const { data: user } = useCurrentUser();
  const [displayName, setDisplayName] = useState(user?.displayName ?? '');
  const [personalMessage, setPersonalMessage] = useState(user?.personalMessage ?? '');
  const [error, setError] = useState<string | null>(null);
  const [resetting, setResetting] = useState(false);
  const { resetSettings } = useSettingsActions();
  const updateProfile = useUpdateProfile();

  useEffect(() => {
    setDisplayName(user?.displayName ?? '');
    setPersonalMessage(user?.personalMessage ?? '');
  }, [user]);

  const saving = updateProfile.isPending;
  const busy = saving || resetting;
  const shown = OPTION_PAGES.find((p) => p.key === page) ?? OPTION_PAGES[0];

  const onOk = () => {
    setError(null);
    updateProfile.mutate(
      { displayName: displayName.trim() || (user?.username ?? ''), personalMessage: personalMessage.trim() },
      {
        onSuccess: closeWindow,
        onError: (failure: Error) => setError(failure.message || 'Failed to update profile'),
      },
    );
  };

  // The reset asks through the program's own confirmation window; its OK arrives as an event. Only a
  // confirmation of a dialog that this window opened resets, and only once.
  const resetAsked = useRef(false);
  const askReset = () => {
    const win = openConfirmation('Reset Defaults', RESET_QUESTION, RESET_CONFIRM_EVENT);
    void win.once('created', () => {
      resetAsked.current = true;
    });
  };

  const reset = async () => {
    const before = useSettingsStore.getState();
    // Without loaded settings the entry's state is not known: the reset switches it off as well.
    const mayBeOn = before.settings.startup.autoLaunch || !before.loaded;
    setResetting(true);
    await resetSettings();
    // The General page keeps the system's start-up entry in step itself; elsewhere the reset must do it.
    if (mayBeOn && page !== 'general') {
      await setAutoLaunch(false).catch((failure: unknown) => console.error('Failed to set auto-launch:', failure));
    }
    setError(null);
    setResetting(false);
  };
  const resetRef = useRef(reset);
  resetRef.current = reset;
  const onResetConfirmed = useCallback(() => {
    if (!resetAsked.current) return;
    resetAsked.current = false;
    void resetRef.current();
  }, []);
  useHostEvent(thisWindow(RESET_CONFIRM_EVENT), onResetConfirmed, RESET_CONFIRM_EVENT);

  return (
    <WindowFrame title="Options">
      <div className="flex flex-col flex-1 min-h-0 gap-2 p-2">
        <div className="flex gap-2 min-h-0">
          <ul
            role="tablist"
            aria-orientation="vertical"
            className="m-0 p-0 list-none bg-white overflow-y-auto shrink-0"
            style={{ width: 110, height: 480, border: '1px solid #a0a0a0', fontFamily: HEADING_FONT }}
          >
            {OPTION_PAGES.map((p) => (
              <li
                key={p.key}
                role="tab"
                aria-selected={p.key === page}
                className="px-2 py-1 cursor-default"
                style={p.key === page ? { background: '#285CC1', color: '#fff' } : undefined}
                onClick={() => setPage(p.key)}
              >
                {p.label}
              </li>
            ))}
          </ul>
          <fieldset role="tabpanel" className="flex-1 min-w-0 m-0 overflow-y-auto" style={{ background: '#ece9d8' }}>
            <legend className="font-bold" style={{ fontFamily: HEADING_FONT }}>
              {shown.label}
            </legend>
            {page === 'general' && <GeneralPage />}
            {page === 'profile' && (
              <ProfilePage
                displayName={displayName}
                personalMessage={personalMessage}
                onDisplayName={setDisplayName}
                onPersonalMessage={setPersonalMessage}
              />
            )}
            {page === 'privacy' && <PrivacyPage />}
            {page === 'sounds' && <SoundsPage />}
            {page === 'files' && <FilesPage />}
          </fieldset>
        </div>
        {error && (
          <div role="alert" className="px-2 py-1 text-xs" style={{ background: '#fee', border: '1px solid #c00', color: '#800' }}>
            {error}
          </div>
        )}
        <div className="flex items-center gap-2">
          <button type="button" disabled={busy} onClick={askReset}>
            {resetting ? 'Resetting...' : 'Reset Defaults'}
          </button>
          <span className="flex-1" />
          <button type="button" disabled={busy} onClick={onOk}>
            {saving ? 'Saving...' : 'OK'}
          </button>
          <button type="button" disabled={busy} onClick={closeWindow}>
            Cancel
          </button>
        </div>
      </div>
    </WindowFrame>
  );
}
