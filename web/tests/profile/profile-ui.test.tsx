import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { apiGet, apiPut } from '@/lib/api-client';
import { authKeys, type CurrentUser } from '@/lib/auth-hooks';
import { DisplayPictureWindow, useProfileSubscription } from '@/features/profile';

const channelApi = vi.hoisted(() => {
  const state: { handler: ((p: { new: Record<string, unknown> }) => void) | null; names: string[]; filter: unknown } = {
    handler: null,
    names: [],
    filter: null,
  };
  const channel = {
    on: vi.fn((_kind: string, filter: unknown, handler: (p: { new: Record<string, unknown> }) => void) => {
      state.filter = filter;
      state.handler = handler;
      return channel;
    }),
    subscribe: vi.fn(() => channel),
  };
  return { state, channel };
});

vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn(), apiPut: vi.fn(), getAuthHeaders: vi.fn(async () => ({})) }));
vi.mock('@/lib/backend-client', () => ({
  backendClient: {
    auth: {},
    channel: vi.fn((name: string) => {
      channelApi.state.names.push(name);
      return channelApi.channel;
    }),
    removeChannel: vi.fn(async () => 'ok'),
  },
}));
const closeMock = vi.hoisted(() => vi.fn(async () => undefined));
vi.mock('@/lib/host/window', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  getCurrentWindow: () => ({ close: closeMock, label: 'profile-picture-upload' }),
}));

// Rendering whole windows in jsdom is slow on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

const fetchMock = vi.fn();

function setup(node: ReactNode, user: Partial<CurrentUser> | null) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
  client.setQueryData(authKeys.currentUser, user);
  const view = render(<QueryClientProvider client={client}>{node}</QueryClientProvider>);
  return { client, ...view };
}

function picture(type: string, size: number, name: string): File {
  const file = new File(['x'], name, { type });
  Object.defineProperty(file, 'size', { value: size });
  return file;
}

beforeEach(() => {
  vi.clearAllMocks();
  channelApi.state.names.length = 0;
  vi.stubGlobal('fetch', fetchMock);
  URL.createObjectURL = vi.fn(() => 'blob:preview-1');
  URL.revokeObjectURL = vi.fn();
  vi.mocked(apiGet).mockResolvedValue({ success: true, data: { pictures: [{ id: 'p1', pictureUrl: 'http://h/api/uploads/p1', fileName: 'cat.png' }] } });
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('DisplayPictureWindow', () => {
  const user = { id: 'u', username: 'al', displayName: 'Al', displayPictureUrl: '' };

  it('lists the built-in pictures then the uploads; OK without a change closes without a request', async () => {
    setup(<DisplayPictureWindow />, user);
    expect(await screen.findByText('cat.png')).toBeInTheDocument();
    const names = screen.getAllByRole('option').map((o) => o.textContent);
    expect(names[0]).toBe('Friendly Dog');
    expect(names[11]).toBe('cat.png');
    expect(screen.getAllByRole('option')[0]).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByRole('button', { name: 'Remove' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    expect(closeMock).toHaveBeenCalledTimes(1);
    expect(apiPut).not.toHaveBeenCalled();
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('a chosen built-in picture is set at OK', async () => {
    vi.mocked(apiPut).mockResolvedValue({ success: true, data: { user: { ...user, displayPictureUrl: '/default-profile-pictures/dirt_bike.png' } } });
    setup(<DisplayPictureWindow />, user);
    fireEvent.click(screen.getByText('Dirt Bike'));
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    await waitFor(() => expect(closeMock).toHaveBeenCalled());
    expect(apiPut).toHaveBeenCalledWith('/api/users/profile', { displayPictureUrl: '/default-profile-pictures/dirt_bike.png' });
  });

  it('a GIF is taken as pending and refused at OK; the window stays open', async () => {
    setup(<DisplayPictureWindow />, user);
    fireEvent.change(screen.getByTestId('picture-file'), { target: { files: [picture('image/gif', 100, 'a.gif')] } });
    expect(screen.getByAltText('Preview')).toHaveAttribute('src', 'blob:preview-1');
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Invalid file type. Only JPEG and PNG images are allowed');
    expect(fetchMock).not.toHaveBeenCalled();
    expect(closeMock).not.toHaveBeenCalled();
  });

  it.each([
    ['a 6 MiB PNG', picture('image/png', 6 * 1024 * 1024, 'big.png'), 'Image size must be less than 5MB'],
    ['a text file', picture('text/plain', 10, 'a.txt'), 'The chosen file is not a picture. Choose a JPEG or PNG image.'],
  ])('%s is not taken: the selection stays and the user is told why', async (_n, file, text) => {
    setup(<DisplayPictureWindow />, user);
    fireEvent.change(screen.getByTestId('picture-file'), { target: { files: [file] } });
    expect(screen.getByRole('alert')).toHaveTextContent(text);
    expect(screen.getByAltText('Preview')).toHaveAttribute('src', '/default-profile-pictures/friendly_dog.png');
    expect(URL.createObjectURL).not.toHaveBeenCalled();
  });

  it('a failed upload shows the server text and keeps the pending file; Cancel releases the preview', async () => {
    fetchMock.mockResolvedValue({ ok: false, status: 413, text: async () => '{"error":"Too big for us"}' });
    setup(<DisplayPictureWindow />, user);
    fireEvent.change(screen.getByTestId('picture-file'), { target: { files: [picture('image/png', 100, 'a.png')] } });
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Too big for us');
    expect(screen.getByAltText('Preview')).toHaveAttribute('src', 'blob:preview-1');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:preview-1');
    expect(closeMock).toHaveBeenCalled();
  });
});

describe('useProfileSubscription', () => {
  function Probe() {
    useProfileSubscription();
    return null;
  }

  it('lays the changed row over the cached user, then reads it again; cleans up on unmount', async () => {
    const { client, unmount } = setup(<Probe />, { id: 'u7', email: 'a@b', username: 'al', displayName: 'Al', presenceStatus: 'busy' });
    const invalidate = vi.spyOn(client, 'invalidateQueries').mockResolvedValue(undefined);
    expect(channelApi.state.names).toEqual(['profile:u7']);
    expect(channelApi.state.filter).toEqual({ event: 'UPDATE', schema: 'public', table: 'users', filter: 'id=eq.u7' });
    act(() => channelApi.state.handler!({ new: { id: 'u7', email: 'a@b', username: 'al', display_name: 'Alice' } }));
    expect(client.getQueryData(authKeys.currentUser)).toMatchObject({ displayName: 'Alice', presenceStatus: 'offline' });
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ['currentUser'] });
    unmount();
    const { backendClient } = await import('@/lib/backend-client');
    expect(backendClient.removeChannel).toHaveBeenCalledWith(channelApi.channel);
  });
});
