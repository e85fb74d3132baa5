import { emit, emitTo, listen } from '@/lib/host/event';
import { createWindow } from '@/lib/window-utils';
import { toastWindows } from '@/features/messages/toast';
import { hostEvent, listeners } from '../host-events-fake';

vi.mock('@/lib/host/event', async () => (await import('../host-events-fake')).hostEventsFake());
// The windows asked for, with their "error" notice to fire.
const windowErrors = vi.hoisted(() => [] as Array<() => void>);
vi.mock('@/lib/window-utils', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/lib/window-utils')>()),
  createWindow: vi.fn(() => ({
    once: vi.fn(async (kind: string, handler: () => void) => {
      if (kind === 'error') windowErrors.push(handler);
      return () => undefined;
    }),
  })),
}));

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** The pool with its start run by hand; answers the hidden window's label once it is asked for. */
async function started() {
  let start: () => void = () => undefined;
  const cancel = vi.fn();
  const toasts = toastWindows((task) => {
    start = task;
    return cancel;
  });
  start();
  await settle();
  const [label, url, options] = vi.mocked(createWindow).mock.calls.at(-1)!;
  return { toasts, cancel, label, url, options };
}

const ready = (label: string) => hostEvent('toast-ready', { label });
const coldAddresses = () =>
  vi.mocked(createWindow).mock.calls.map(([, url]) => url).filter((url) => !url.includes('standby'));

beforeEach(() => {
  vi.clearAllMocks();
  listeners.clear();
  windowErrors.length = 0;
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('toastWindows', () => {
  it('makes one hidden toast window, after ending any left by an earlier page', async () => {
    const { label, url, options } = await started();
    expect(emit).toHaveBeenCalledWith('toast-standby-end');
    expect(vi.mocked(emit).mock.invocationCallOrder[0]).toBeLessThan(vi.mocked(createWindow).mock.invocationCallOrder[0]);
    expect(vi.mocked(listen).mock.invocationCallOrder[0]).toBeLessThan(vi.mocked(createWindow).mock.invocationCallOrder[0]);
    expect(label).toMatch(/^notification-\d+$/);
    expect(url).toBe('/notification.html?standby=1');
    expect(options).toMatchObject({ width: 300, height: 120, alwaysOnTop: true, skipTaskbar: true, focus: false, visible: false });
  });

  it('shows in the ready toast when it is free, else in a window of its own', async () => {
    const { toasts, label } = await started();
    toasts.open('Ann says:', 'before ready', 'u1');
    expect(emitTo).not.toHaveBeenCalled();
    ready('notification-other');
    toasts.open('Ann says:', 'another window is ready', 'u1');
    ready(label);
    toasts.open('Ann says:', 'a&b', 'u1');
    expect(emitTo).toHaveBeenCalledWith(label, 'toast-show', { message: 'Ann says:', description: 'a&b', senderId: 'u1' });
    toasts.open('Bob says:', 'while it shows', 'u2');
    ready(label);
    toasts.open('Bob says:', 'after it has gone', 'u2');
    expect(vi.mocked(emitTo).mock.calls.map(([, , payload]) => (payload as { description: string }).description)).toEqual([
      'a&b',
      'after it has gone',
    ]);
    expect(coldAddresses()).toEqual([
      '/notification.html?message=Ann%20says%3A&description=before%20ready&senderId=u1',
      '/notification.html?message=Ann%20says%3A&description=another%20window%20is%20ready&senderId=u1',
      '/notification.html?message=Bob%20says%3A&description=while%20it%20shows&senderId=u2',
    ]);
  });

  it('a toast the ready window cannot take gets a window of its own', async () => {
    const { toasts, label } = await started();
    ready(label);
    vi.mocked(emitTo).mockRejectedValueOnce('no such window');
    toasts.open('Ann says:', 'hi', 'u1');
    await settle();
    expect(console.error).toHaveBeenCalledWith('Failed to show notification:', 'no such window');
    expect(coldAddresses()).toEqual(['/notification.html?message=Ann%20says%3A&description=hi&senderId=u1']);
  });

  it('without its hidden window (not made) every toast gets a window of its own', async () => {
    const { toasts, label } = await started();
    windowErrors.forEach((fire) => fire());
    ready(label);
    toasts.open('Ann says:', 'hi', 'u1');
    expect(emitTo).not.toHaveBeenCalled();
    expect(coldAddresses()).toHaveLength(1);
  });

  it('ends: the hidden window is told to close and takes no more toasts; a start not yet run never runs', async () => {
    const { toasts, cancel, label } = await started();
    ready(label);
    toasts.end();
    expect(cancel).toHaveBeenCalled();
    expect(emitTo).toHaveBeenCalledWith(label, 'toast-standby-end');
    ready(label);
    toasts.open('Ann says:', 'hi', 'u1');
    expect(vi.mocked(emitTo).mock.calls.filter(([, event]) => event === 'toast-show')).toEqual([]);
    expect(coldAddresses()).toHaveLength(1);
  });
});

describe('toastWindows, a toast asked for as the ready one goes', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function shownOnce() {
    let clock = 0;
    let start: () => void = () => undefined;
    const toasts = toastWindows((task) => ((start = task), () => undefined), () => clock);
    start();
    await vi.advanceTimersByTimeAsync(0);
    const label = vi.mocked(createWindow).mock.calls.at(-1)![0];
    ready(label);
    toasts.open('Ann says:', 'first', 'u1');
    return { toasts, label, at: (ms: number) => (clock = ms) };
  }
  const shown = () => vi.mocked(emitTo).mock.calls.filter(([, event]) => event === 'toast-show').map(([, , p]) => (p as { description: string }).description);

  it.each([
    { name: 'early in its time: a window of its own at once', askedAt: 3000, readyAfter: 500, shown: ['first'], cold: 1 },
    { name: 'near its end: waits and shows in it', askedAt: 4500, readyAfter: 700, shown: ['first', 'second'], cold: 0 },
    { name: 'near its end, but it does not come back: a window of its own after the bound', askedAt: 4500, readyAfter: null, shown: ['first'], cold: 1 },
  ])('$name', async ({ askedAt, readyAfter, shown: expected, cold }) => {
    const { toasts, label, at } = await shownOnce();
    at(askedAt);
    toasts.open('Ann says:', 'second', 'u1');
    if (readyAfter !== null) {
      await vi.advanceTimersByTimeAsync(readyAfter);
      ready(label);
    }
    await vi.advanceTimersByTimeAsync(2000);
    expect(shown()).toEqual(expected);
    expect(coldAddresses()).toHaveLength(cold);
  });

  it('a second toast asked for while one waits gets a window of its own', async () => {
    const { toasts, label, at } = await shownOnce();
    at(4500);
    toasts.open('Ann says:', 'second', 'u1');
    toasts.open('Bob says:', 'third', 'u2');
    ready(label);
    expect(shown()).toEqual(['first', 'second']);
    expect(coldAddresses()).toEqual(['/notification.html?message=Bob%20says%3A&description=third&senderId=u2']);
  });
});
