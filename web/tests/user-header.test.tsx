import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { apiGet } from '@/lib/api-client';
import { authKeys, type CurrentUser } from '@/lib/auth-hooks';
import { setPresenceStatus } from '@/lib/presence-service';
import { PRESENCE_STATUSES } from '@/lib/constants';
import { NewsTicker, UserHeader } from '@/features/user-header';

// Typing through user-event is slow on a loaded machine; these tests wait for the page, not for time.
vi.setConfig({ testTimeout: 30000 });

const created = vi.hoisted(() => [] as Array<{ label: string; url: unknown }>);
vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn(), apiPost: vi.fn() }));
vi.mock('@/lib/backend-client', () => ({ backendClient: { auth: {} } }));
vi.mock('@/lib/presence-service', () => ({ setPresenceStatus: vi.fn() }));
vi.mock('@/lib/host/opener', () => ({ openUrl: vi.fn(async () => undefined) }));
vi.mock('@/lib/host/webview-window', () => ({
  WebviewWindow: vi.fn(function (label: string, options: { url: string }) {
    created.push({ label, url: options.url });
    return { once: () => Promise.resolve(() => undefined) };
  }),
}));

function wrap(node: ReactNode, user: Partial<CurrentUser> | null) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  client.setQueryData(authKeys.currentUser, user);
  return render(<QueryClientProvider client={client}>{node}</QueryClientProvider>);
}

beforeEach(() => {
  created.length = 0;
  vi.clearAllMocks();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('UserHeader', () => {
  it('"offline" shows as "Appear Offline" with the grey dot; no names give "User"; no message the placeholder', () => {
    const { container } = wrap(<UserHeader presenceStatus="offline" onStatusChange={vi.fn()} />, { id: 'u', email: '', username: '', displayName: '' });
    expect(screen.getByText('(Appear Offline)')).toBeInTheDocument();
    expect(container.querySelector('.bg-gray-400')).not.toBeNull();
    expect(screen.getByTestId('user-name')).toHaveTextContent('User');
    expect(screen.getByTestId('personal-message')).toHaveTextContent('<Type a personal message>');
    expect(screen.getByAltText('Display picture')).toHaveAttribute('src', '/default-profile-pictures/friendly_dog.png');
  });

  it('lists the statuses in order; a failed choice is logged and still shown as chosen', async () => {
    vi.mocked(setPresenceStatus).mockRejectedValue(new Error('offline server'));
    const onStatusChange = vi.fn();
    wrap(<UserHeader presenceStatus="online" onStatusChange={onStatusChange} />, { id: 'u', username: 'al', displayName: 'Alice' });
    expect(screen.getByTestId('user-name')).toHaveTextContent('Alice');
    await userEvent.click(screen.getByRole('button', { name: /Online/ }));
    const items = screen.getAllByRole('menuitem').map((item) => item.textContent);
    expect(items).toEqual([...PRESENCE_STATUSES.map((s) => s.label), 'Change display picture...', 'Change display name...', 'Options']);
    await userEvent.click(screen.getByRole('menuitem', { name: 'Busy' }));
    await waitFor(() => expect(onStatusChange).toHaveBeenCalledWith('busy'));
    expect(console.error).toHaveBeenCalledWith('Failed to update presence status:', expect.any(Error));
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('opens the display picture and options windows', async () => {
    wrap(<UserHeader presenceStatus="online" onStatusChange={vi.fn()} />, { id: 'u' });
    await userEvent.click(screen.getByRole('button', { name: /Online/ }));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Change display picture...' }));
    await userEvent.click(screen.getByRole('button', { name: /Online/ }));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Options' }));
    expect(created).toEqual([
      { label: 'profile-picture-upload', url: '/profile-picture-upload.html' },
      { label: 'options', url: '/options.html?option=profile' },
    ]);
  });
});

describe('NewsTicker', () => {
  it('shows an article without picture with the program logo', async () => {
    vi.mocked(apiGet).mockResolvedValue({ success: true, data: { articles: [{ url: 'https://n.example/1', title: 'Title one', description: 'About one' }] } });
    wrap(<NewsTicker />, null);
    expect(screen.getByText('Loading...')).toBeInTheDocument();
    expect(await screen.findByText('Title one')).toHaveAttribute('title', 'Title one');
    expect(screen.getByTestId('news-ticker').querySelector('img')).toHaveAttribute('src', '/qiv-logo.png');
  });

  it('shows the program logo in place of a picture that fails to load', async () => {
    vi.mocked(apiGet).mockResolvedValue({
      success: true,
      data: { articles: [{ url: 'https://n.example/1', urlToImage: 'https://n.example/gone.jpg', title: 'Title one', description: '' }] },
    });
    wrap(<NewsTicker />, null);
    await screen.findByText('Title one');
    const picture = screen.getByTestId('news-ticker').querySelector('img')!;
    expect(picture).toHaveAttribute('src', 'https://n.example/gone.jpg');
    fireEvent.error(picture);
    expect(screen.getByTestId('news-ticker').querySelector('img')).toHaveAttribute('src', '/qiv-logo.png');
    fireEvent.error(screen.getByTestId('news-ticker').querySelector('img')!);
    expect(screen.getByTestId('news-ticker').querySelector('img')).toHaveAttribute('src', '/qiv-logo.png');
  });
});
