import type * as PresenceModule from '@/lib/presence-service';
import { apiPut } from '@/lib/api-client';
import { backendClient } from '@/lib/backend-client';

vi.mock('@/lib/api-client', () => ({ apiPut: vi.fn() }));
vi.mock('@/lib/host/window', () => ({ getCurrentWindow: () => ({ label: 'main' }) }));
const host = vi.hoisted(() => ({
  label: 'main',
  handlers: new Map<string, (event: { payload: unknown }) => void>(),
  emitted: [] as Array<[string, string, unknown]>,
}));
vi.mock('@/lib/host/core', () => ({ currentLabel: () => host.label }));
vi.mock('@/lib/host/event', () => ({
  listen: vi.fn(async (name: string, handler: (event: { payload: unknown }) => void) => {
    host.handlers.set(name, handler);
    return () => host.handlers.delete(name);
  }),
  emitTo: vi.fn(async (label: string, name: string, payload: unknown) => {
    host.emitted.push([label, name, payload]);
  }),
}));
vi.mock('@/lib/backend-client', () => {
  const makeChannel = () => {
    const channel = {
      on: vi.fn(() => channel),
      subscribe: vi.fn((cb: (status: string) => void) => {
        channel.statusCallback = cb;
        return channel;
      }),
      track: vi.fn(async () => 'ok'),
      untrack: vi.fn(async () => 'ok'),
      presenceState: vi.fn(() => ({})),
      statusCallback: null as null | ((status: string) => void),
    };
    return channel;
  };
  return {
    backendClient: {
      channel: vi.fn(() => makeChannel()),
      removeChannel: vi.fn(async () => 'ok'),
    },
  };
});

const putMock = vi.mocked(apiPut);
let presence: typeof PresenceModule;
// Each test loads a fresh module; the handlers an earlier copy left on the window are taken off again.
let added: Array<[string, EventListenerOrEventListenerObject]> = [];
const realAdd = window.addEventListener.bind(window);

function sentStatuses(): string[] {
  return putMock.mock.calls.map((call) => (call[1] as { presenceStatus: string }).presenceStatus);
}

async function flush() {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}

beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  putMock.mockReset();
  putMock.mockImplementation(async () => ({ success: true, data: { ok: true } }));
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  added = [];
  host.label = 'main';
  host.handlers.clear();
  host.emitted = [];
  vi.mocked(backendClient.channel).mockClear();
  vi.mocked(backendClient.removeChannel).mockClear();
  vi.spyOn(window, 'addEventListener').mockImplementation(((type: string, listener: EventListener, options?: AddEventListenerOptions) => {
    added.push([type, listener]);
    realAdd(type, listener, options);
  }) as typeof window.addEventListener);
  presence = await import('@/lib/presence-service');
});

afterEach(() => {
  for (const [type, listener] of added) window.removeEventListener(type, listener);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const move = () => window.dispatchEvent(new MouseEvent('mousemove'));

describe('auto-away', () => {
  it('turns a chosen "busy" into "away" after 300000 ms without input and back at the next input', async () => {
    presence.startActivityTracking('busy');
    await flush();
    expect(sentStatuses()).toEqual(['busy']);

    await vi.advanceTimersByTimeAsync(299_999);
    expect(sentStatuses()).toEqual(['busy']);
    await vi.advanceTimersByTimeAsync(1);
    await flush();
    expect(sentStatuses()).toEqual(['busy', 'away']);
    expect(presence.getPresenceState()).toMatchObject({ currentStatus: 'away', chosenStatus: 'busy' });

    move();
    await flush();
    expect(sentStatuses()).toEqual(['busy', 'away', 'busy']);
    expect(presence.getPresenceState().currentStatus).toBe('busy');
  });

  it.each(['be_right_back', 'on_the_phone', 'out_to_lunch', 'appear_offline', 'away'] as const)(
    '"%s" never changes by itself, nor at the next input',
    async (status) => {
      presence.startActivityTracking(status);
      await flush();
      await vi.advanceTimersByTimeAsync(3 * 300_000);
      move();
      await flush();
      await vi.advanceTimersByTimeAsync(300_000);
      expect(sentStatuses()).toEqual([status]);
    },
  );

  it('a burst of input after auto-away sends one update and drops events for 1000 ms', async () => {
    presence.startActivityTracking('online');
    await vi.advanceTimersByTimeAsync(300_000);
    await flush();
    expect(sentStatuses()).toEqual(['online', 'away']);

    for (let i = 0; i < 20; i++) move();
    await flush();
    expect(sentStatuses()).toEqual(['online', 'away', 'online']);

    // a dropped event does not restart the clock: the timer runs from the first event of the burst
    await vi.advanceTimersByTimeAsync(500);
    move();
    await vi.advanceTimersByTimeAsync(299_500);
    await flush();
    expect(sentStatuses()).toEqual(['online', 'away', 'online', 'away']);
  });

  it('a failed update leaves the current status and is only logged', async () => {
    presence.startActivityTracking('online');
    await flush();
    putMock.mockResolvedValueOnce({ success: false, error: 'down' });
    await vi.advanceTimersByTimeAsync(300_000);
    await flush();
    expect(presence.getPresenceState().currentStatus).toBe('online');
    expect(console.error).toHaveBeenCalledWith('Failed to set auto-away status:', expect.any(Error));
  });
});

describe('tracking and choices', () => {
  it('a second start sends its update, warns and adds no second handler or timer', async () => {
    presence.startActivityTracking('online');
    presence.startActivityTracking('online');
    await flush();
    expect(console.warn).toHaveBeenCalledWith('Activity tracking is already enabled');
    expect(sentStatuses()).toEqual(['online', 'online']);
    expect(vi.getTimerCount()).toBe(1);

    await vi.advanceTimersByTimeAsync(300_000);
    await flush();
    putMock.mockClear();
    move();
    await flush();
    expect(sentStatuses()).toEqual(['online']); // one handler, one update
  });

  it('choosing "away" cancels the timer; a failed choice keeps the chosen status', async () => {
    presence.startActivityTracking('online');
    await flush();
    await presence.setPresenceStatus('away');
    expect(vi.getTimerCount()).toBe(0);
    expect(presence.getPresenceState()).toMatchObject({ currentStatus: 'away', chosenStatus: 'away' });

    putMock.mockResolvedValueOnce({ success: false });
    await expect(presence.setPresenceStatus('busy')).rejects.toThrow('Failed to update presence');
    expect(presence.getPresenceState()).toMatchObject({ currentStatus: 'away', chosenStatus: 'busy' });
    move();
    await flush();
    expect(sentStatuses().at(-1)).toBe('busy');
  });

  it('updatePresence fails with the server error and changes nothing', async () => {
    putMock.mockResolvedValueOnce({ success: false, error: 'Invalid status' });
    await expect(presence.updatePresence('busy')).rejects.toThrow('Invalid status');
    expect(presence.getPresenceState().currentStatus).toBe('online');
    expect(putMock).toHaveBeenCalledWith('/api/users/presence', { presenceStatus: 'busy' });
  });
});

describe('presence channel', () => {
  it('joins "presence:online" under the user id, tracks once subscribed, and replaces a stale channel', async () => {
    await presence.initPresenceChannel('user-1');
    const channelMock = vi.mocked(backendClient.channel);
    expect(channelMock).toHaveBeenCalledWith('presence:online', { config: { presence: { key: 'user-1' } } });
    const first = channelMock.mock.results[0]!.value;
    // The join waits for the session read.
    await vi.waitFor(() => expect(first.subscribe).toHaveBeenCalled());
    first.statusCallback('SUBSCRIBED');
    expect(first.track).toHaveBeenCalledWith({ status: 'online', userId: 'user-1', online_at: expect.any(String) });

    await presence.initPresenceChannel('user-1');
    expect(console.log).toHaveBeenCalledWith('Cleaning up stale presence channel before reinitializing');
    expect(first.untrack).toHaveBeenCalled();
    expect(backendClient.removeChannel).toHaveBeenCalledWith(first);

    const second = channelMock.mock.results[1]!.value;
    await presence.updatePresence('busy');
    expect(second.track).toHaveBeenLastCalledWith(expect.objectContaining({ status: 'busy', userId: 'user-1' }));
  });
});

describe('presence start', () => {
  it.each([
    ['offline', 'online'],
    [undefined, 'online'],
    [null, 'online'],
    ['', 'online'],
    ['gone_fishing', 'online'],
    ['online', 'online'],
    ['busy', 'busy'],
    ['away', 'away'],
    ['be_right_back', 'be_right_back'],
    ['appear_offline', 'appear_offline'],
  ])('a stored %s starts as %s', (stored, expected) => {
    expect(presence.statusAtStart(stored)).toBe(expected);
  });

  it('the main window publishes the start status and runs the clock; "offline" is published as "online"', async () => {
    presence.startPresence('user-1', 'offline', 'main');
    await flush();
    expect(sentStatuses()).toEqual(['online']);
    expect(presence.getPresenceState()).toMatchObject({ isTracking: true, hasTimer: true, presenceUserId: 'user-1' });
  });

  it.each([
    ['notification-123', false],
    ['chat-u2', true],
    ['add-contact', true],
  ])('window %s sends no status of its own and runs no clock (joins the channel: %s)', async (label, joins) => {
    host.label = label;
    presence.startPresence('user-1', 'busy', label);
    await flush();
    expect(sentStatuses()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
    expect(vi.mocked(backendClient.channel).mock.calls.length > 0).toBe(joins);
    await vi.advanceTimersByTimeAsync(2 * 300_000);
    expect(sentStatuses()).toEqual([]);
  });
});

describe('one activity clock for all windows', () => {
  it('input in another window goes to the main window, at most once a second', async () => {
    host.label = 'chat-u2';
    presence.startPresence('user-1', 'online', 'chat-u2');
    for (let i = 0; i < 10; i++) window.dispatchEvent(new KeyboardEvent('keydown'));
    await flush();
    expect(host.emitted).toEqual([['main', presence.USER_ACTIVITY_EVENT, { from: 'chat-u2' }]]);
    await vi.advanceTimersByTimeAsync(1000);
    window.dispatchEvent(new KeyboardEvent('keydown'));
    await flush();
    expect(host.emitted).toHaveLength(2);
  });

  it("the main window's clock counts relayed input: it is not set away while the user types elsewhere, and comes back at the next key there", async () => {
    presence.startPresence('user-1', 'busy', 'main');
    await flush();
    const relay = () => host.handlers.get(presence.USER_ACTIVITY_EVENT)!({ payload: { from: 'chat-u2' } });

    await vi.advanceTimersByTimeAsync(200_000);
    relay();
    await vi.advanceTimersByTimeAsync(200_000);
    await flush();
    expect(sentStatuses()).toEqual(['busy']); // 400 s since the last input in this window, 200 s since the relay
    expect(presence.getPresenceState()).toMatchObject({ lastActivityFrom: 'chat-u2' });
    expect(document.documentElement.dataset.activityFrom).toBe('chat-u2');

    await vi.advanceTimersByTimeAsync(100_000);
    await flush();
    expect(sentStatuses()).toEqual(['busy', 'away']);
    expect(document.documentElement.dataset.presenceStatus).toBe('away');
    relay();
    await flush();
    expect(sentStatuses()).toEqual(['busy', 'away', 'busy']);
  });

  it("input relayed in the second after the main window's own input still counts, and relays are throttled among themselves", async () => {
    presence.startPresence('user-1', 'online', 'main');
    await flush();
    const relay = (from: string) => host.handlers.get(presence.USER_ACTIVITY_EVENT)!({ payload: { from } });
    move();
    expect(presence.getPresenceState()).toMatchObject({ lastActivityFrom: 'main' });
    await vi.advanceTimersByTimeAsync(300);
    relay('chat-u2');
    expect(presence.getPresenceState()).toMatchObject({ lastActivityFrom: 'chat-u2' });
    await vi.advanceTimersByTimeAsync(300);
    relay('chat-u3');
    move();
    expect(presence.getPresenceState()).toMatchObject({ lastActivityFrom: 'chat-u2' });
  });
});

describe('sign-out', () => {
  it('stops the clock, the input handlers and the relayed input, and leaves the channel; a new start works again', async () => {
    presence.startPresence('user-1', 'online', 'main');
    await flush();
    const channel = vi.mocked(backendClient.channel).mock.results[0]!.value;
    await presence.stopPresence();
    expect(channel.untrack).toHaveBeenCalled();
    expect(backendClient.removeChannel).toHaveBeenCalledWith(channel);
    expect(vi.getTimerCount()).toBe(0);
    expect(host.handlers.has(presence.USER_ACTIVITY_EVENT)).toBe(false);
    expect(presence.isPresenceRunning()).toBe(false);

    putMock.mockClear();
    move();
    await vi.advanceTimersByTimeAsync(2 * 300_000);
    expect(sentStatuses()).toEqual([]);

    await vi.advanceTimersByTimeAsync(1000);
    presence.startPresence('user-1', 'busy', 'main');
    await flush();
    expect(sentStatuses()).toEqual(['busy']);
    expect(presence.getPresenceState()).toMatchObject({ isTracking: true, hasTimer: true });
  });

  it('a page still signed in answers a stored "offline" (another session of the account signed out) with its status', async () => {
    presence.startPresence('user-1', 'online', 'main');
    await vi.advanceTimersByTimeAsync(300_000);
    await flush();
    expect(sentStatuses()).toEqual(['online', 'away']);
    presence.reassertIfStoredOffline('away');
    presence.reassertIfStoredOffline('offline');
    await flush();
    expect(sentStatuses()).toEqual(['online', 'away', 'away']);

    await presence.stopPresence();
    presence.reassertIfStoredOffline('offline');
    await flush();
    expect(sentStatuses()).toEqual(['online', 'away', 'away']);
  });
});
