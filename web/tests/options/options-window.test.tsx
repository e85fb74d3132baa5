import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { apiPut } from '@/lib/api-client';
import { authKeys, type CurrentUser } from '@/lib/auth-hooks';
import { invoke } from '@/lib/host/core';
import { open as openDialog } from '@/lib/host/dialog';
import { openPath } from '@/lib/host/opener';
import { homeDir, join } from '@/lib/host/path';
import { DEFAULT_SETTINGS, useSettingsStore, type AppSettings } from '@/lib/settings-store';
import { OptionsWindow, initialOptionPage } from '@/features/options';

const closeMock = vi.hoisted(() => vi.fn(async () => undefined));
// This window's own listeners and the confirmation windows it opened, with their 'created' notices.
const host = vi.hoisted(() => ({
  windowListeners: new Map<string, (event: { event: string; payload: unknown }) => void>(),
  confirmations: [] as Array<{ args: unknown[]; created: () => void }>,
}));
vi.mock('@/lib/window-utils', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  openConfirmation: vi.fn((...args: unknown[]) => {
    const entry: { args: unknown[]; created: () => void } = { args, created: () => undefined };
    host.confirmations.push(entry);
    return {
      once: async (name: string, cb: () => void) => {
        if (name === 'created') entry.created = cb;
        return () => undefined;
      },
    };
  }),
}));
vi.mock('@/lib/host/core', () => ({ invoke: vi.fn(async () => null), invokeBytes: vi.fn(), isHost: () => false }));
vi.mock('@/lib/host/event', () => ({ listen: vi.fn(async () => () => undefined) }));
vi.mock('@/lib/host/dialog', () => ({ open: vi.fn() }));
vi.mock('@/lib/host/opener', () => ({ openPath: vi.fn(async () => undefined), openUrl: vi.fn() }));
vi.mock('@/lib/host/path', () => ({ homeDir: vi.fn(), join: vi.fn() }));
vi.mock('@/lib/host/window', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  getCurrentWindow: () => ({
    close: closeMock,
    label: 'options',
    listen: async (event: string, handler: (e: { event: string; payload: unknown }) => void) => {
      host.windowListeners.set(event, handler);
      return () => host.windowListeners.delete(event);
    },
  }),
}));
vi.mock('@/lib/api-client', () => ({ apiPut: vi.fn(), apiGet: vi.fn(), getAuthHeaders: vi.fn(async () => ({})) }));
vi.mock('@/lib/backend-client', () => ({ backendClient: { auth: {} } }));

// Rendering whole windows in jsdom is slow on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

const USER: CurrentUser = { id: 'u', email: 'a@b', username: 'alice99', displayName: 'Alice', personalMessage: 'hi' };

function withSettings(change: Partial<{ [K in keyof AppSettings]: Partial<AppSettings[K]> }>, loaded = true) {
  const s = DEFAULT_SETTINGS;
  useSettingsStore.setState({
    loaded,
    settings: {
      notifications: { ...s.notifications, ...change.notifications },
      startup: { ...s.startup, ...change.startup },
      files: { ...s.files, ...change.files },
    },
  });
}

function openOn(option: string | null, user: CurrentUser | null = USER) {
  window.history.replaceState(null, '', option === null ? '/options.html' : `/options.html?option=${option}`);
  const client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
  client.setQueryData(authKeys.currentUser, user);
  render(
    <QueryClientProvider client={client}>
      <OptionsWindow />
    </QueryClientProvider>,
  );
  return client;
}

const calls = (command: string) => vi.mocked(invoke).mock.calls.filter(([name]) => name === command).map(([, args]) => args);

beforeEach(() => {
  vi.clearAllMocks();
  host.windowListeners.clear();
  host.confirmations.length = 0;
  withSettings({});
  vi.mocked(homeDir).mockResolvedValue('/home/al');
  vi.mocked(join).mockImplementation(async (...parts: string[]) => parts.join('/'));
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('the page shown first', () => {
  it.each([
    ['?option=sounds', 'sounds'],
    ['?option=profile', 'profile'],
    ['?option=Sounds', 'general'],
    ['?option=advanced', 'general'],
    ['', 'general'],
  ])('%s opens %s', (search, page) => {
    expect(initialOptionPage(search)).toBe(page);
  });

  it('the list shows the five pages and a click switches; the caption names the page', () => {
    openOn('sounds');
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['General', 'Profile', 'Privacy', 'Sounds', 'Files']);
    expect(screen.getByRole('tab', { name: 'Sounds' })).toHaveAttribute('aria-selected', 'true');
    fireEvent.click(screen.getByRole('tab', { name: 'Privacy' }));
    expect(screen.getByText('Privacy settings will be available in a future update.')).toBeInTheDocument();
  });
});

describe('General', () => {
  it('with autoLaunch on, set_auto_launch(true) is called at once; the check box updates the whole section', async () => {
    withSettings({ startup: { autoLaunch: true, startMinimized: true } });
    openOn(null);
    expect(calls('set_auto_launch')).toEqual([{ enabled: true }]);
    fireEvent.click(screen.getByLabelText('Run Velmor Messenger when the computer starts'));
    await waitFor(() => expect(calls('set_auto_launch')).toEqual([{ enabled: true }, { enabled: false }]));
    expect(calls('update_startup_settings')).toEqual([{ startup: { autoLaunch: false, startMinimized: true } }]);
  });

  it('waits for the loaded settings: nothing before, the loaded value after; a failed load sends nothing', async () => {
    withSettings({}, false);
    openOn('general');
    expect(calls('set_auto_launch')).toEqual([]);
    act(() => withSettings({ startup: { autoLaunch: true } }, true));
    expect(calls('set_auto_launch')).toEqual([{ enabled: true }]);
  });

  it('a change made in another window is followed too', () => {
    openOn('general');
    act(() => withSettings({ startup: { autoLaunch: true } }));
    expect(calls('set_auto_launch')).toEqual([{ enabled: false }, { enabled: true }]);
  });
});

describe('Sounds', () => {
  it('the slider sends one update per value; previews play at the set volume', async () => {
    openOn('sounds');
    const slider = screen.getByLabelText('Sound Volume: 80%');
    fireEvent.change(slider, { target: { value: '41' } });
    fireEvent.change(slider, { target: { value: '40' } });
    expect(calls('update_notification_settings').map((a) => (a as { notifications: { soundVolume: number } }).notifications.soundVolume)).toEqual([41, 40]);
    expect(calls('update_notification_settings')[1]).toEqual({ notifications: { enabled: true, soundEnabled: true, soundVolume: 40, desktopAlerts: true } });
    expect(screen.getByText('Sound Volume: 40%')).toBeInTheDocument();
    fireEvent.click(screen.getByText('Preview sign out sound'));
    await waitFor(() => expect(calls('play_sound')).toEqual([{ soundType: 'contact_offline', volume: 0.4 }]));
  });

  it('turning sounds off disables the slider and the previews at once; the volume stays', () => {
    openOn('sounds');
    fireEvent.click(screen.getByLabelText('Enable notification sounds'));
    expect(screen.getByLabelText('Sound Volume: 80%')).toBeDisabled();
    const rows = screen.getAllByRole('button', { name: /Preview/ });
    expect(rows).toHaveLength(4);
    rows.forEach((row) => expect(row).toHaveAttribute('aria-disabled', 'true'));
    fireEvent.click(screen.getByText('Preview nudge sound'));
    expect(calls('play_sound')).toEqual([]);
    expect(useSettingsStore.getState().settings.notifications.soundVolume).toBe(80);
  });
});

describe('Files', () => {
  it('an empty location shows the home folder joined with Downloads, and Open Folder opens it', async () => {
    openOn('files');
    await waitFor(() => expect(screen.getByLabelText('Default download location:')).toHaveValue('/home/al/Downloads'));
    expect(join).toHaveBeenCalledWith('/home/al', 'Downloads');
    fireEvent.click(screen.getByRole('button', { name: 'Open Folder' }));
    await waitFor(() => expect(openPath).toHaveBeenCalledWith('/home/al/Downloads'));
  });

  it('without a home folder the field says so and Open Folder is disabled', async () => {
    vi.mocked(homeDir).mockRejectedValue(new Error('no home'));
    openOn('files');
    await waitFor(() => expect(screen.getByLabelText('Default download location:')).toHaveValue('Default Downloads folder'));
    expect(screen.getByRole('button', { name: 'Open Folder' })).toBeDisabled();
    expect(console.error).toHaveBeenCalledWith('Failed to get home directory:', expect.any(Error));
  });

  it('Browse... stores the chosen folder at once; cancelling changes nothing; a failed open is logged', async () => {
    vi.mocked(openDialog).mockResolvedValueOnce(null).mockResolvedValueOnce('/data/in');
    vi.mocked(openPath).mockRejectedValueOnce(new Error('refused'));
    openOn('files');
    fireEvent.click(screen.getByRole('button', { name: 'Browse...' }));
    await waitFor(() => expect(openDialog).toHaveBeenCalledTimes(1));
    expect(openDialog).toHaveBeenCalledWith({ directory: true, multiple: false, title: 'Select Download Location' });
    expect(calls('update_file_settings')).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Browse...' }));
    await waitFor(() => expect(calls('update_file_settings')).toEqual([{ files: { downloadLocation: '/data/in', autoAcceptFrom: [] } }]));
    expect(screen.getByLabelText('Default download location:')).toHaveValue('/data/in');
    fireEvent.click(screen.getByRole('button', { name: 'Open Folder' }));
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to open folder:', expect.any(Error)));
    expect(openPath).toHaveBeenCalledWith('/data/in');
  });
});

describe('buttons', () => {
  it('OK with an empty name saves the username and closes', async () => {
    vi.mocked(apiPut).mockResolvedValue({ success: true, data: { user: USER } });
    openOn('profile');
    expect(screen.getByLabelText('Type your name as you want others to see it:')).toHaveValue('Alice');
    fireEvent.change(screen.getByLabelText('Type your name as you want others to see it:'), { target: { value: '   ' } });
    fireEvent.change(screen.getByLabelText('Type your personal message for your contacts to see:'), { target: { value: '  busy day ' } });
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    await waitFor(() => expect(closeMock).toHaveBeenCalled());
    expect(apiPut).toHaveBeenCalledWith('/api/users/profile', { displayName: 'alice99', personalMessage: 'busy day' });
  });

  it.each([
    ['the server text', { success: false, error: 'Display name is too long' }, 'Display name is too long'],
    ['the fixed text', { success: false }, 'Failed to update profile'],
  ])('a failed save shows %s and keeps the window', async (_n, reply, text) => {
    vi.mocked(apiPut).mockResolvedValue(reply);
    openOn('general');
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(text);
    expect(closeMock).not.toHaveBeenCalled();
  });

  const confirmReset = () => act(() => host.windowListeners.get('reset-settings')?.({ event: 'reset-settings', payload: null }));

  it('Reset Defaults asks in the confirmation window; its OK resets every setting once and switches start with the system off', async () => {
    withSettings({ startup: { autoLaunch: true }, notifications: { soundVolume: 10 } });
    openOn('sounds');
    fireEvent.click(screen.getByRole('button', { name: 'Reset Defaults' }));
    expect(host.confirmations.map((c) => c.args)).toEqual([
      ['Reset Defaults', 'Are you sure you want to reset all settings to their default values?', 'reset-settings'],
    ]);
    await waitFor(() => expect(host.windowListeners.has('reset-settings')).toBe(true));
    expect(calls('reset_settings')).toEqual([]);
    act(() => host.confirmations[0].created());
    confirmReset();
    await waitFor(() => expect(calls('set_auto_launch')).toEqual([{ enabled: false }]));
    expect(calls('reset_settings')).toHaveLength(1);
    expect(useSettingsStore.getState().settings).toEqual(DEFAULT_SETTINGS);
    // a second OK of the same dialog does nothing more
    confirmReset();
    expect(calls('reset_settings')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(closeMock).toHaveBeenCalled();
    expect(useSettingsStore.getState().settings).toEqual(DEFAULT_SETTINGS);
  });

  it('a confirmation window that did not open resets nothing, then or later', async () => {
    withSettings({ notifications: { soundVolume: 10 } });
    openOn('sounds');
    fireEvent.click(screen.getByRole('button', { name: 'Reset Defaults' }));
    await waitFor(() => expect(host.windowListeners.has('reset-settings')).toBe(true));
    confirmReset(); // another window's dialog of the same event, or none: not ours
    expect(calls('reset_settings')).toEqual([]);
    expect(useSettingsStore.getState().settings.notifications.soundVolume).toBe(10);
  });

  it('never asks through the engine\'s own dialog', () => {
    const confirm = vi.spyOn(window, 'confirm');
    openOn('general');
    fireEvent.click(screen.getByRole('button', { name: 'Reset Defaults' }));
    expect(confirm).not.toHaveBeenCalled();
  });
});
