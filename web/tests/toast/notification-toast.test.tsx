import { act, fireEvent, render, screen } from '@testing-library/react';
import { emit, emitTo } from '@/lib/host/event';
import { platform } from '@/lib/host/os';
import { moveWindow, Position } from '@/lib/host/positioner';
import { NotificationToast, readToastPayload, readToastQuery } from '@/features/toast';
import { hostEvent as deliver, listeners } from '../host-events-fake';

const close = vi.hoisted(() => vi.fn(async () => undefined));
const show = vi.hoisted(() => vi.fn(async () => undefined));
const hide = vi.hoisted(() => vi.fn(async () => undefined));
vi.mock('@/lib/host/event', async () => (await import('../host-events-fake')).hostEventsFake());
vi.mock('@/lib/host/os', () => ({ platform: vi.fn(async () => 'linux') }));
vi.mock('@/lib/host/positioner', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/lib/host/positioner')>()),
  moveWindow: vi.fn(async () => undefined),
}));
vi.mock('@/lib/host/window', () => ({ getCurrentWindow: () => ({ label: 'notification-1', close, show, hide }) }));

function query(values: Record<string, string>) {
  return '?' + Object.entries(values).map(([k, v]) => `${k}=${encodeURIComponent(v)}`).join('&');
}

async function showToast(values: Record<string, string>) {
  window.history.replaceState(null, '', '/notification.html' + query(values));
  const view = render(<NotificationToast />);
  await act(async () => undefined);
  return view;
}

/** Lets the click's awaited emit and close run. */
const settle = () => act(async () => undefined);

beforeEach(() => {
  vi.clearAllMocks();
  listeners.clear();
  vi.mocked(emit).mockReset().mockResolvedValue(undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('readToastQuery', () => {
  it.each([
    ['all three values', query({ message: 'Ann says:', description: 'hi', senderId: 'u1' }), { message: 'Ann says:', description: 'hi', senderId: 'u1' }],
    ['"&", "#", "+" and "=" kept whole', query({ message: 'A&B #1 + x=y', description: 'a+b=c & d#e', senderId: 'u+1' }), { message: 'A&B #1 + x=y', description: 'a+b=c & d#e', senderId: 'u+1' }],
    ['nothing given', '', { message: 'Unknown', description: '', senderId: null }],
    ['empty values', '?message=&description=&senderId=', { message: 'Unknown', description: '', senderId: null }],
    ['an unencoded plus reads as a blank', '?message=a+b', { message: 'a b', description: '', senderId: null }],
  ])('%s', (_name, search, expected) => {
    expect(readToastQuery(search)).toEqual(expected);
  });
});

describe('readToastPayload', () => {
  it.each([
    ['all three values', { message: 'Ann says:', description: 'a&b', senderId: 'u1' }, { message: 'Ann says:', description: 'a&b', senderId: 'u1' }],
    ['empty values', { message: '', description: '', senderId: '' }, { message: 'Unknown', description: '', senderId: null }],
    ['values of other types', { message: 7, description: ['x'], senderId: { id: 'u1' } }, { message: 'Unknown', description: '', senderId: null }],
    ['no object', 'hello', { message: 'Unknown', description: '', senderId: null }],
    ['nothing', null, { message: 'Unknown', description: '', senderId: null }],
  ])('%s', (_name, payload, expected) => {
    expect(readToastPayload(payload)).toEqual(expected);
  });
});

describe('NotificationToast', () => {
  it('shows the title and description with the header and its close button', async () => {
    await showToast({ message: 'Ann & Bob #2 says:', description: 'x+y=z', senderId: 'u1' });
    expect(screen.getByTestId('toast-title')).toHaveTextContent('Ann & Bob #2 says:');
    expect(screen.getByTestId('toast-title')).toHaveClass('truncate');
    expect(screen.getByTestId('toast-description')).toHaveTextContent('x+y=z');
    expect(screen.getByTestId('toast-description')).toHaveClass('line-clamp-2', 'break-all');
    // the product's name, as in every other window's title
    expect(screen.getByText('Velmor Messenger')).toBeInTheDocument();
    expect(screen.queryByText(/QIV/)).toBeNull();
    expect(screen.getByTitle('Close')).toHaveTextContent('×');
  });

  it.each([
    ['macos', Position.TopRight],
    ['windows', Position.BottomRight],
    ['linux', Position.BottomRight],
  ])('on %s goes to position %s', async (name, position) => {
    vi.mocked(platform).mockResolvedValueOnce(name);
    await showToast({ message: 'm' });
    expect(moveWindow).toHaveBeenCalledWith(position);
  });

  it('logs a failed placement and stays', async () => {
    vi.mocked(moveWindow).mockRejectedValueOnce('not allowed');
    await showToast({ message: 'm' });
    expect(console.error).toHaveBeenCalledWith('Failed to position notification window:', 'not allowed');
    expect(close).not.toHaveBeenCalled();
  });

  it('a click sends the sender to every window, then closes', async () => {
    let sent: () => void = () => undefined;
    vi.mocked(emit).mockImplementationOnce(() => new Promise<void>((resolve) => (sent = resolve)));
    await showToast({ message: 'm', senderId: 'user-7' });
    fireEvent.click(screen.getByTestId('toast-description'));
    expect(emit).toHaveBeenCalledWith('chat-notification-clicked', { senderId: 'user-7' });
    await settle();
    expect(close).not.toHaveBeenCalled();
    sent();
    await settle();
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('without a sender a click only closes', async () => {
    await showToast({ message: 'm' });
    fireEvent.click(screen.getByTestId('notification-toast'));
    await settle();
    expect(emit).not.toHaveBeenCalled();
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('the close button closes without opening a conversation', async () => {
    await showToast({ message: 'm', senderId: 'u1' });
    fireEvent.click(screen.getByTitle('Close'));
    await settle();
    expect(emit).not.toHaveBeenCalled();
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('stays open when the click cannot be sent, until its timer ends it', async () => {
    vi.useFakeTimers();
    vi.mocked(emit).mockRejectedValue('event refused');
    await showToast({ message: 'm', senderId: 'u1' });
    fireEvent.click(screen.getByTestId('notification-toast'));
    await settle();
    expect(console.error).toHaveBeenCalledWith('Failed to send notification click:', 'event refused');
    expect(close).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId('notification-toast'));
    await settle();
    expect(emit).toHaveBeenCalledTimes(2);
    await act(async () => vi.advanceTimersByTime(5000));
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('closes itself after 5 seconds, pointed at or not', async () => {
    vi.useFakeTimers();
    await showToast({ message: 'm', senderId: 'u1' });
    fireEvent.mouseEnter(screen.getByTestId('notification-toast'));
    await act(async () => vi.advanceTimersByTime(4999));
    expect(close).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(close).toHaveBeenCalledTimes(1);
    expect(emit).not.toHaveBeenCalled();
  });

  it('its timer ends with the page', async () => {
    vi.useFakeTimers();
    const { unmount } = await showToast({ message: 'm' });
    unmount();
    await act(async () => vi.advanceTimersByTime(10000));
    expect(close).not.toHaveBeenCalled();
  });

  it('logs a close that the host refuses', async () => {
    close.mockRejectedValueOnce('refused');
    await showToast({ message: 'm' });
    fireEvent.click(screen.getByTitle('Close'));
    await settle();
    expect(console.error).toHaveBeenCalledWith('Failed to close notification window:', 'refused');
  });
});

describe('the ready toast', () => {
  const hostEvent = (event: string, payload?: unknown) => act(async () => deliver(event, payload));

  async function standby() {
    window.history.replaceState(null, '', '/notification.html?standby=1');
    const view = render(<NotificationToast />);
    await act(async () => undefined);
    return view;
  }

  it('waits hidden, offered to the main window once it listens, and is placed', async () => {
    await standby();
    expect([...listeners.keys()].sort()).toEqual(['toast-show', 'toast-standby-end']);
    expect(emitTo).toHaveBeenCalledWith('main', 'toast-ready', { label: 'notification-1' });
    expect(moveWindow).toHaveBeenCalledWith(Position.BottomRight);
    expect(show).not.toHaveBeenCalled();
    expect(screen.getByTestId('toast-title')).toHaveTextContent('');
  });

  it('shows a message with its text already drawn, hides after 5 seconds and is offered again', async () => {
    vi.useFakeTimers();
    await standby();
    vi.mocked(emitTo).mockClear();
    show.mockImplementationOnce(async () => {
      // the window is shown only once the page holds the text
      expect(screen.getByTestId('toast-title')).toHaveTextContent('Ann says:');
    });
    await hostEvent('toast-show', { message: 'Ann says:', description: 'a+b=c', senderId: 'u1' });
    expect(show).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('toast-description')).toHaveTextContent('a+b=c');
    // a second message while it shows does not replace the first
    await hostEvent('toast-show', { message: 'Bob says:', description: 'x', senderId: 'u2' });
    expect(screen.getByTestId('toast-title')).toHaveTextContent('Ann says:');
    await act(async () => vi.advanceTimersByTime(4999));
    expect(hide).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(hide).toHaveBeenCalledTimes(1);
    expect(close).not.toHaveBeenCalled();
    expect(screen.getByTestId('toast-title')).toHaveTextContent('');
    expect(emitTo).toHaveBeenCalledWith('main', 'toast-ready', { label: 'notification-1' });
    await hostEvent('toast-show', { message: 'Bob says:', description: 'x', senderId: 'u2' });
    expect(show).toHaveBeenCalledTimes(2);
    expect(screen.getByTestId('toast-title')).toHaveTextContent('Bob says:');
  });

  it.each([
    ['the toast', 'notification-toast', [['chat-notification-clicked', { senderId: 'u1' }]]],
    ['its close button', 'close-button', []],
  ])('a click on %s hides it; only the toast itself names the sender', async (_name, target, emitted) => {
    await standby();
    await hostEvent('toast-show', { message: 'Ann says:', description: 'hi', senderId: 'u1' });
    fireEvent.click(target === 'close-button' ? screen.getByTitle('Close') : screen.getByTestId(target));
    await settle();
    expect(vi.mocked(emit).mock.calls).toEqual(emitted);
    expect(hide).toHaveBeenCalledTimes(1);
    expect(close).not.toHaveBeenCalled();
  });

  it('closes when the main window no longer keeps it: at once when hidden, after its time when showing', async () => {
    vi.useFakeTimers();
    await standby();
    await hostEvent('toast-show', { message: 'Ann says:', description: 'hi', senderId: 'u1' });
    await hostEvent('toast-standby-end');
    expect(close).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(5000));
    expect(close).toHaveBeenCalledTimes(1);
    expect(hide).not.toHaveBeenCalled();

    close.mockClear();
    await standby();
    await hostEvent('toast-standby-end');
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('logs a show that the host refuses', async () => {
    show.mockRejectedValueOnce('refused');
    await standby();
    await hostEvent('toast-show', { message: 'm' });
    await settle();
    expect(console.error).toHaveBeenCalledWith('Failed to show notification window:', 'refused');
  });
});
