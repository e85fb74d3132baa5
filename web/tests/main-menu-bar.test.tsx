import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { backendClient } from '@/lib/backend-client';
import { WebviewWindow } from '@/lib/host/webview-window';
import { MainLayout } from '@/lib/window/MainLayout';
import { MainMenuBar } from '@/features/main-window';

// Typing through user-event is slow on a loaded machine; these tests wait for the page, not for time.
vi.setConfig({ testTimeout: 30000 });

const created = vi.hoisted(() => [] as Array<{ label: string; options: Record<string, unknown> }>);

vi.mock('@/lib/host/core', () => ({ invoke: vi.fn(async () => null) }));
vi.mock('@/lib/host/event', () => ({
  listen: vi.fn(async () => () => undefined),
  emit: vi.fn(async () => undefined),
  emitTo: vi.fn(async () => undefined),
}));
vi.mock('@/lib/host/window', () => ({ getCurrentWindow: () => ({ label: 'main' }) }));
vi.mock('@/lib/host/webview-window', () => ({
  WebviewWindow: vi.fn(function (this: unknown, label: string, options: Record<string, unknown>) {
    created.push({ label, options });
    return { label, once: () => Promise.resolve(() => undefined) };
  }),
}));
vi.mock('@/lib/presence-service', () => ({
  isPresenceRunning: () => false,
  getPresenceState: () => ({ chosenStatus: 'online' }),
  startPresence: vi.fn(),
  stopPresence: vi.fn(async () => undefined),
}));
vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn(), apiPost: vi.fn(), apiPut: vi.fn(async () => ({ success: true })) }));
vi.mock('@/lib/backend-client', () => ({
  backendClient: { auth: { signOut: vi.fn(async () => ({ error: null })) } },
}));

function wrap(node: ReactNode) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(<QueryClientProvider client={client}>{node}</QueryClientProvider>);
}

const withMenus = () => wrap(<MainLayout menu={<MainMenuBar />}>content</MainLayout>);

beforeEach(() => {
  created.length = 0;
  vi.clearAllMocks();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('main window menus', () => {
  it('the File menu closes on a press outside it and not on a press inside it', async () => {
    withMenus();
    await userEvent.click(screen.getByText('File'));
    const item = screen.getByText('Sign out');
    fireEvent.mouseDown(item, { button: 0 });
    expect(screen.getByText('Sign out')).toBeInTheDocument();
    fireEvent.mouseDown(screen.getByText('content'), { button: 0 });
    expect(screen.queryByText('Sign out')).toBeNull();
  });

  it('"Sign out" signs the session out', async () => {
    withMenus();
    await userEvent.click(screen.getByText('File'));
    await userEvent.click(screen.getByText('Sign out'));
    await waitFor(() => expect(backendClient.auth.signOut).toHaveBeenCalled());
  });

  it('opens the Add a Contact and Add a New Group windows with their options', async () => {
    withMenus();
    await userEvent.click(screen.getByText('Contacts'));
    await userEvent.click(screen.getByText('Add a Contact...'));
    expect(screen.queryByText('Add a Contact...')).toBeNull();
    await userEvent.click(screen.getByText('Contacts'));
    await userEvent.hover(screen.getByText('Manage Groups'));
    await userEvent.click(screen.getByText('Create a new group'));
    expect(screen.queryByText('Manage Groups')).toBeNull();
    expect(created).toEqual([
      {
        label: 'add-contact',
        options: { title: 'Add a Contact', width: 640, height: 500, resizable: false, decorations: false, transparent: true, center: true, url: '/add-contact.html' },
      },
      {
        label: 'add-group',
        options: { title: 'Add a New Group', width: 640, height: 500, resizable: false, decorations: false, transparent: true, center: true, url: '/add-group.html' },
      },
    ]);
    expect(WebviewWindow).toHaveBeenCalledTimes(2);
  });

  it('the group submenu shows while the pointer is over "Manage Groups" and goes with the Contacts menu', async () => {
    withMenus();
    await userEvent.click(screen.getByText('Contacts'));
    await userEvent.hover(screen.getByText('Manage Groups'));
    expect(screen.getByText('Rename a group')).toBeInTheDocument();
    await userEvent.unhover(screen.getByText('Manage Groups'));
    expect(screen.queryByText('Rename a group')).toBeNull();
    await userEvent.hover(screen.getByText('Manage Groups'));
    fireEvent.mouseDown(screen.getByText('content'), { button: 0 });
    expect(screen.queryByText('Manage Groups')).toBeNull();
    await userEvent.click(screen.getByText('Contacts'));
    expect(screen.queryByText('Rename a group')).toBeNull();
  });

  it('items without an action do nothing', async () => {
    withMenus();
    await userEvent.click(screen.getByText('Contacts'));
    await userEvent.click(screen.getByText('View Display Pictures'));
    await userEvent.click(screen.getByText('Manage Contacts'));
    await userEvent.click(screen.getByText('Help'));
    expect(created).toEqual([]);
  });
});
