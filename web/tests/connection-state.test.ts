import {
  createConnectionMonitor,
  PROBE_INTERVAL_MS,
  REALTIME_GRACE_MS,
  type ConnectionStatus,
} from '@/lib/connection-state';
import { watchConnection } from '@/lib/connection-watch';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function monitorWithProbe(answers: boolean[]) {
  const monitor = createConnectionMonitor();
  const seen: ConnectionStatus[] = [];
  monitor.subscribe((status) => seen.push(status));
  const probe = vi.fn(async () => answers.shift() ?? true);
  monitor.setProbe(probe);
  return { monitor, seen, probe };
}

describe('connection monitor', () => {
  it('a request without an answer loses the connection; the probe brings it back once the server answers', async () => {
    const { monitor, seen, probe } = monitorWithProbe([false, false, true]);
    monitor.backendUnreachable();
    expect(monitor.status()).toBe('lost');
    await vi.advanceTimersByTimeAsync(PROBE_INTERVAL_MS * 2);
    expect(monitor.status()).toBe('lost');
    await vi.advanceTimersByTimeAsync(PROBE_INTERVAL_MS);
    expect(probe).toHaveBeenCalledTimes(3);
    expect(monitor.status()).toBe('connected');
    expect(seen).toEqual(['lost', 'connected']);
    // no probing while connected
    await vi.advanceTimersByTimeAsync(PROBE_INTERVAL_MS * 5);
    expect(probe).toHaveBeenCalledTimes(3);
  });

  it.each<[string, number, ConnectionStatus]>([
    ['opens again within the grace time', REALTIME_GRACE_MS - 100, 'connected'],
    ['stays closed past the grace time', REALTIME_GRACE_MS + 100, 'lost'],
  ])('a realtime socket that closes and %s', async (_name, reopenAfter, expected) => {
    const { monitor } = monitorWithProbe([false, false, false, false]);
    monitor.realtimeClosed();
    await vi.advanceTimersByTimeAsync(reopenAfter);
    expect(monitor.status()).toBe(expected);
    monitor.realtimeOpened();
    await vi.advanceTimersByTimeAsync(REALTIME_GRACE_MS);
    // back only when the backend answers as well
    expect(monitor.status()).toBe(expected);
  });

  it('needs both: an open socket does not end the loss while the backend does not answer', async () => {
    const { monitor } = monitorWithProbe([false, false, false, true]);
    monitor.realtimeClosed();
    await vi.advanceTimersByTimeAsync(REALTIME_GRACE_MS);
    monitor.realtimeOpened();
    await vi.advanceTimersByTimeAsync(PROBE_INTERVAL_MS * 2);
    expect(monitor.status()).toBe('lost');
    await vi.advanceTimersByTimeAsync(PROBE_INTERVAL_MS * 2);
    expect(monitor.status()).toBe('connected');
  });

  it('an answering backend does not end the loss while the socket stays closed, and asks it to open', async () => {
    const { monitor } = monitorWithProbe([true]);
    const reconnect = vi.fn();
    monitor.setRealtimeReconnect(reconnect);
    monitor.realtimeClosed();
    await vi.advanceTimersByTimeAsync(REALTIME_GRACE_MS + PROBE_INTERVAL_MS);
    expect(reconnect).toHaveBeenCalledTimes(1);
    expect(monitor.status()).toBe('lost');
    monitor.realtimeOpened();
    expect(monitor.status()).toBe('connected');
  });

  it('a socket closed on purpose is no loss', async () => {
    const { monitor } = monitorWithProbe([]);
    monitor.realtimeClosed();
    monitor.realtimeIdle();
    await vi.advanceTimersByTimeAsync(REALTIME_GRACE_MS * 2);
    expect(monitor.status()).toBe('connected');
  });

  it('a slow request asks the probe at once; no answer loses the connection', async () => {
    const { monitor, probe } = monitorWithProbe([false, true]);
    monitor.backendSlow();
    await vi.advanceTimersByTimeAsync(0);
    expect(probe).toHaveBeenCalledTimes(1);
    expect(monitor.status()).toBe('lost');
    await vi.advanceTimersByTimeAsync(PROBE_INTERVAL_MS);
    expect(monitor.status()).toBe('connected');
  });

  it('whenConnected resolves at once while connected, else at the return', async () => {
    const { monitor } = monitorWithProbe([]);
    await expect(monitor.whenConnected()).resolves.toBeUndefined();
    monitor.backendUnreachable();
    let back = false;
    void monitor.whenConnected().then(() => (back = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(back).toBe(false);
    monitor.backendAnswered();
    await vi.advanceTimersByTimeAsync(0);
    expect(back).toBe(true);
  });

  it('a failing listener does not keep the others from hearing the change', () => {
    const monitor = createConnectionMonitor();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const heard = vi.fn();
    monitor.subscribe(() => {
      throw new Error('listener broke');
    });
    monitor.subscribe(heard);
    monitor.backendUnreachable();
    expect(heard).toHaveBeenCalledWith('lost');
    vi.restoreAllMocks();
  });
});

describe('watching the realtime socket', () => {
  function fakeClient(channels: unknown[]) {
    const realtime = {
      stateChangeCallbacks: { open: [] as Array<() => void>, close: [] as Array<() => void> },
      getChannels: () => channels,
      isConnected: vi.fn(() => false),
      connect: vi.fn(),
      _wasManualDisconnect: false,
    };
    return { realtime, client: { realtime } as never };
  }

  it.each<[string, unknown[], boolean, ConnectionStatus]>([
    ['a close with channels joined', ['feed'], false, 'lost'],
    ['a close after the last channel went', [], false, 'connected'],
    ['a close made by the client itself', ['feed'], true, 'connected'],
  ])('%s', async (_name, channels, manual, expected) => {
    const monitor = createConnectionMonitor();
    const { realtime, client } = fakeClient(channels);
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))));
    watchConnection(client, monitor);
    realtime._wasManualDisconnect = manual;
    realtime.stateChangeCallbacks.close.forEach((cb) => cb());
    await vi.advanceTimersByTimeAsync(REALTIME_GRACE_MS + 10);
    expect(monitor.status()).toBe(expected);
    realtime.stateChangeCallbacks.open.forEach((cb) => cb());
    vi.unstubAllGlobals();
  });
});
