import { invoke } from '@/lib/host/core';
import { listen } from '@/lib/host/event';
import { DEFAULT_SETTINGS, useSettingsStore, type AppSettings } from '@/lib/settings-store';

vi.mock('@/lib/host/core', () => ({ invoke: vi.fn() }));
vi.mock('@/lib/host/event', () => ({ listen: vi.fn() }));

const invokeMock = vi.mocked(invoke);
const handlers = new Map<string, (event: { payload: unknown }) => void>();

const HOST: AppSettings = {
  notifications: { enabled: true, soundEnabled: false, soundVolume: 55, desktopAlerts: true },
  startup: { autoLaunch: false, startMinimized: false },
  files: { downloadLocation: '/home/u/Downloads', autoAcceptFrom: ['bob'] },
};

function emit(name: string, payload: unknown) {
  handlers.get(name)?.({ payload });
}

beforeEach(() => {
  useSettingsStore.setState({ settings: DEFAULT_SETTINGS });
  handlers.clear();
  invokeMock.mockReset();
  invokeMock.mockImplementation(async (command: string) => (command === 'get_settings' ? HOST : null) as never);
  vi.mocked(listen).mockReset();
  vi.mocked(listen).mockImplementation((async (name: string, handler: (event: { payload: unknown }) => void) => {
    handlers.set(name, handler);
    return () => undefined;
  }) as never);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

const settings = () => useSettingsStore.getState().settings;

it('starts on the defaults (volume 80) before the host answers', () => {
  expect(settings().notifications.soundVolume).toBe(80);
  expect(DEFAULT_SETTINGS).toEqual({
    notifications: { enabled: true, soundEnabled: true, soundVolume: 80, desktopAlerts: true },
    startup: { autoLaunch: false, startMinimized: false },
    files: { downloadLocation: '', autoAcceptFrom: [] },
  });
});

it('a changed section replaces only that section; the others keep their identity', async () => {
  await useSettingsStore.getState().loadSettings();
  expect(settings()).toEqual(HOST);
  const before = settings();
  emit('settings-changed', { startup: { autoLaunch: true, startMinimized: false } });
  const after = settings();
  expect(after).not.toBe(before);
  expect(after.startup).toEqual({ autoLaunch: true, startMinimized: false });
  expect(after.notifications).toBe(before.notifications);
  expect(after.files).toBe(before.files);
});

it('a reset event replaces the whole record', async () => {
  await useSettingsStore.getState().loadSettings();
  emit('settings-reset', DEFAULT_SETTINGS);
  expect(settings()).toEqual(DEFAULT_SETTINGS);
});

it('an update sends the whole section as the page knows it and keeps it when the host fails', async () => {
  await useSettingsStore.getState().loadSettings();
  invokeMock.mockRejectedValueOnce('Failed to write settings file: read-only');
  const before = settings().notifications;
  await expect(useSettingsStore.getState().updateNotificationSettings({ soundVolume: 40 })).resolves.toBeUndefined();
  expect(invokeMock).toHaveBeenLastCalledWith('update_notification_settings', {
    notifications: { enabled: true, soundEnabled: false, soundVolume: 40, desktopAlerts: true },
  });
  expect(settings().notifications.soundVolume).toBe(40);
  expect(settings().notifications).not.toBe(before);
  expect(before.soundVolume).toBe(55); // never changed in place
  expect(console.error).toHaveBeenCalledWith(
    'Failed to update notification settings:',
    'Failed to write settings file: read-only',
  );
});

it.each([
  ['updateStartupSettings', 'update_startup_settings', 'startup', { autoLaunch: true }],
  ['updateFileSettings', 'update_file_settings', 'files', { downloadLocation: '/tmp' }],
] as const)('%s sends %s with key %s', async (action, command, key, change) => {
  await useSettingsStore.getState().loadSettings();
  await (useSettingsStore.getState()[action] as (c: object) => Promise<void>)(change);
  expect(invokeMock).toHaveBeenLastCalledWith(command, { [key]: { ...HOST[key], ...change } });
});

it('reset shows the defaults at once and keeps them when the host fails', async () => {
  await useSettingsStore.getState().loadSettings();
  invokeMock.mockRejectedValueOnce('nope');
  await useSettingsStore.getState().resetSettings();
  expect(settings()).toBe(DEFAULT_SETTINGS);
  expect(invokeMock).toHaveBeenLastCalledWith('reset_settings');
  expect(console.error).toHaveBeenCalledWith('Failed to reset settings:', 'nope');
});

it('a page whose get_settings failed keeps the defaults and follows no events', async () => {
  invokeMock.mockRejectedValueOnce('bridge down');
  await useSettingsStore.getState().loadSettings();
  expect(settings()).toBe(DEFAULT_SETTINGS);
  expect(listen).not.toHaveBeenCalled();
  expect(console.error).toHaveBeenCalledWith('Failed to load settings:', 'bridge down');
});
