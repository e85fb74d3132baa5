import { invoke } from '@/lib/host/core';
import { listen } from '@/lib/host/event';
import { DEFAULT_SETTINGS, useSettingsStore } from '@/lib/settings-store';
import { SoundManager } from '@/features/sounds';

type Handler = (e: { event: string; id: number; payload: unknown }) => void;
const handlers = vi.hoisted(() => [] as Array<{ event: string; handler: Handler }>);
vi.mock('@/lib/host/core', () => ({ invoke: vi.fn(async () => null) }));
vi.mock('@/lib/host/event', () => ({
  listen: vi.fn(async (event: string, handler: Handler) => {
    handlers.push({ event, handler });
    return () => undefined;
  }),
}));

class FakeAudio {
  static made: FakeAudio[] = [];
  static playResult: () => Promise<void> = async () => undefined;
  currentTime = 0;
  volume = 1;
  plays: Array<{ currentTime: number; volume: number }> = [];
  constructor(public src: string) {
    FakeAudio.made.push(this);
  }
  play() {
    this.plays.push({ currentTime: this.currentTime, volume: this.volume });
    return FakeAudio.playResult();
  }
}

function setNotifications(changes: Partial<typeof DEFAULT_SETTINGS.notifications>) {
  useSettingsStore.setState({
    settings: { ...DEFAULT_SETTINGS, notifications: { ...DEFAULT_SETTINGS.notifications, ...changes } },
  });
}

/** A fresh manager and its "play-sound" listener. */
async function makeManager() {
  handlers.length = 0;
  const manager = new SoundManager();
  await vi.waitFor(() => expect(handlers).toHaveLength(1));
  const entry = handlers[0]!;
  expect(entry.event).toBe('play-sound');
  const fire = async (payload: unknown) => {
    entry.handler({ event: 'play-sound', id: 1, payload });
    await Promise.resolve();
    await Promise.resolve();
  };
  return { manager, fire };
}

beforeEach(() => {
  vi.clearAllMocks();
  vi.mocked(invoke).mockReset().mockImplementation(async () => null);
  FakeAudio.made = [];
  FakeAudio.playResult = async () => undefined;
  vi.stubGlobal('Audio', FakeAudio);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  setNotifications({});
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('play-sound events', () => {
  it.each([
    ['sounds/nudge.mp3', 0.5],
    ['sounds/contact_online.mp3', 0],
    ['sounds/new_mesage.mp3', 0.800000011920929],
  ])('plays %s at exactly the event volume %s', async (soundFile, volume) => {
    const { fire } = await makeManager();
    await fire({ soundFile, volume });
    expect(FakeAudio.made.map((a) => a.src)).toEqual([`/${soundFile}`]);
    expect(FakeAudio.made[0]!.plays).toEqual([{ currentTime: 0, volume }]);
  });

  it('reuses one element per file and restarts it from the beginning', async () => {
    const { fire } = await makeManager();
    await fire({ soundFile: 'sounds/new_mesage.mp3', volume: 0.5 });
    FakeAudio.made[0]!.currentTime = 1.7;
    await fire({ soundFile: 'sounds/new_mesage.mp3', volume: 0.25 });
    await fire({ soundFile: 'sounds/nudge.mp3', volume: 0.25 });
    expect(FakeAudio.made.map((a) => a.src)).toEqual(['/sounds/new_mesage.mp3', '/sounds/nudge.mp3']);
    expect(FakeAudio.made[0]!.plays).toEqual([
      { currentTime: 0, volume: 0.5 },
      { currentTime: 0, volume: 0.25 },
    ]);
  });

  it('plays nothing while sounds are off in this window', async () => {
    const { fire } = await makeManager();
    setNotifications({ soundEnabled: false });
    await fire({ soundFile: 'sounds/nudge.mp3', volume: 1 });
    expect(FakeAudio.made).toHaveLength(0);
  });

  it('logs a refused start apart from other playback failures', async () => {
    const { fire } = await makeManager();
    FakeAudio.playResult = () => Promise.reject(new DOMException('no gesture', 'NotAllowedError'));
    await fire({ soundFile: 'sounds/nudge.mp3', volume: 1 });
    expect(console.error).toHaveBeenCalledWith('Failed to play sound sounds/nudge.mp3:', expect.any(DOMException));
    FakeAudio.playResult = () => Promise.reject(new DOMException('bad file', 'NotSupportedError'));
    await fire({ soundFile: 'sounds/video_call.mp3', volume: 1 });
    expect(console.error).toHaveBeenCalledWith('Error playing sound sounds/video_call.mp3:', expect.any(DOMException));
  });

  it('ignores an event that names no file', async () => {
    const { fire } = await makeManager();
    await fire(null);
    await fire({ volume: 1 });
    expect(FakeAudio.made).toHaveLength(0);
    expect(console.error).toHaveBeenCalledTimes(2);
  });

  it('logs a listener that cannot be installed and then plays nothing', async () => {
    vi.mocked(listen).mockRejectedValueOnce('host bridge unavailable');
    new SoundManager();
    await vi.waitFor(() =>
      expect(console.error).toHaveBeenCalledWith('Failed to set up sound event listener:', 'host bridge unavailable'),
    );
  });
});

describe('requests to the host', () => {
  it.each([
    [80, 0.8],
    [50, 0.5],
    [0, 0],
  ])('asks for the sound at soundVolume %s / 100', async (soundVolume, volume) => {
    setNotifications({ soundVolume });
    const { manager } = await makeManager();
    await manager.play('message');
    expect(invoke).toHaveBeenCalledWith('play_sound', { soundType: 'message', volume });
  });

  it.each([
    ['playMessageSound', 'message'],
    ['playNudgeSound', 'nudge'],
    ['playVideoCallSound', 'video_call'],
    ['playContactOnlineSound', 'contact_online'],
    ['playContactOfflineSound', 'contact_offline'],
  ] as const)('%s asks for "%s"', async (method, soundType) => {
    const { manager } = await makeManager();
    await manager[method]();
    expect(invoke).toHaveBeenCalledWith('play_sound', { soundType, volume: 0.8 });
  });

  it('sends nothing while sounds are off; a preview is sent anyway', async () => {
    setNotifications({ soundEnabled: false });
    const { manager } = await makeManager();
    await manager.play('nudge');
    expect(invoke).not.toHaveBeenCalled();
    await manager.previewSound('nudge');
    expect(invoke).toHaveBeenCalledWith('play_sound', { soundType: 'nudge', volume: 0.8 });
  });

  it('passes a refused play on to the caller, but only logs a refused preview', async () => {
    const { manager } = await makeManager();
    vi.mocked(invoke).mockRejectedValue('Unknown sound type: Message');
    await expect(manager.play('Message')).rejects.toBe('Unknown sound type: Message');
    expect(console.error).toHaveBeenCalledWith('Failed to play sound Message:', 'Unknown sound type: Message');
    await expect(manager.previewSound('Message')).resolves.toBeUndefined();
    expect(console.error).toHaveBeenCalledWith('Failed to preview sound Message:', 'Unknown sound type: Message');
  });
});

describe('settings', () => {
  it.each([
    [150, 100],
    [-5, 0],
    [55, 55],
    [33.4, 33],
  ])('setVolume(%s) stores %s', async (given, stored) => {
    const { manager } = await makeManager();
    await manager.setVolume(given);
    expect(manager.getVolume()).toBe(stored);
    expect(invoke).toHaveBeenCalledWith('update_notification_settings', {
      notifications: expect.objectContaining({ soundVolume: stored }),
    });
  });

  it('refuses a volume that is not a number and keeps the setting', async () => {
    const { manager } = await makeManager();
    await expect(manager.setVolume(Number.NaN)).rejects.toThrow('Sound volume must be a number');
    expect(manager.getVolume()).toBe(80);
  });

  it('switches sounds off and on through the settings mirror', async () => {
    const { manager } = await makeManager();
    await manager.setEnabled(false);
    expect(manager.isEnabled()).toBe(false);
    expect(manager.getSettings()).toEqual({ ...DEFAULT_SETTINGS.notifications, soundEnabled: false });
    await manager.setEnabled(true);
    expect(manager.isEnabled()).toBe(true);
  });
});

describe('loops', () => {
  const rings = () => vi.mocked(invoke).mock.calls.filter(([command]) => command === 'play_sound').length;

  it('plays at once and then once every interval; a second start replaces the first loop', async () => {
    vi.useFakeTimers();
    const { manager } = await makeManager();
    manager.startLooping('video_call', 7000);
    manager.startLooping('video_call', 7000);
    await vi.advanceTimersByTimeAsync(0);
    expect(rings()).toBe(2);
    await vi.advanceTimersByTimeAsync(7000);
    expect(rings()).toBe(3);
    await vi.advanceTimersByTimeAsync(14000);
    expect(rings()).toBe(5);
    expect(manager.isLooping()).toBe(true);
  });

  it('uses 2000 ms by default and stops at once during a wait', async () => {
    vi.useFakeTimers();
    const { manager } = await makeManager();
    manager.startLooping('nudge');
    await vi.advanceTimersByTimeAsync(2000);
    expect(rings()).toBe(2);
    await vi.advanceTimersByTimeAsync(1000);
    manager.stopLooping();
    expect(manager.isLooping()).toBe(false);
    await vi.advanceTimersByTimeAsync(20000);
    expect(rings()).toBe(2);
  });

  it('stopping while a repeat request is unanswered schedules no further ring', async () => {
    vi.useFakeTimers();
    const { manager } = await makeManager();
    manager.startLooping('video_call', 1000);
    let answer: (v: null) => void = () => undefined;
    vi.mocked(invoke).mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    await vi.advanceTimersByTimeAsync(1000);
    expect(rings()).toBe(2);
    manager.stopLooping();
    answer(null);
    await vi.advanceTimersByTimeAsync(10000);
    expect(rings()).toBe(2);
  });

  it('keeps going while sounds are off, and becomes audible when they are switched on', async () => {
    vi.useFakeTimers();
    setNotifications({ soundEnabled: false });
    const { manager } = await makeManager();
    manager.startLooping('video_call', 1000);
    await vi.advanceTimersByTimeAsync(3000);
    expect(rings()).toBe(0);
    setNotifications({ soundEnabled: true });
    await vi.advanceTimersByTimeAsync(1000);
    expect(rings()).toBe(1);
    expect(manager.isLooping()).toBe(true);
  });

  it('survives a failed first ring but ends when a repeat fails', async () => {
    vi.useFakeTimers();
    const { manager } = await makeManager();
    vi.mocked(invoke).mockRejectedValue('Unknown sound type: ring');
    manager.startLooping('ring', 1000);
    await vi.advanceTimersByTimeAsync(0);
    expect(console.error).toHaveBeenCalledWith('Failed to play looping sound ring:', 'Unknown sound type: ring');
    expect(manager.isLooping()).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(rings()).toBe(2);
    expect(manager.isLooping()).toBe(false);
    await vi.advanceTimersByTimeAsync(5000);
    expect(rings()).toBe(2);
  });
});
