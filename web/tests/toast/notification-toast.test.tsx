import { act, fireEvent, render, screen } from '@testing-library/react';
import { emit } from '@/lib/host/event';
import { platform } from '@/lib/host/os';
import { moveWindow, Position } from '@/lib/host/positioner';
import { NotificationToast, readToastQuery } from '@/features/toast';

const close = vi.hoisted(() => vi.fn(async () => undefined));
vi.mock('@/lib/host/event', () => ({ emit: vi.fn(async () => undefined) }));
vi.mock('@/lib/host/os', () => ({ platform: vi.fn(async () => 'linux') }));
vi.mock('@/lib/host/positioner', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/lib/host/positioner')>()),
  moveWindow: vi.fn(async () => undefined),
}));
vi.mock('@/lib/host/window', () => ({ getCurrentWindow: () => ({ label: 'notification-1', close }) }));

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
