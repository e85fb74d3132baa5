import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { StrictMode, type ReactNode } from 'react';
import { backendClient } from '@/lib/backend-client';
import { useAuthStore } from '@/lib/auth-store';
import { AuthInitializer, resetAuthInitializerForTests } from '@/lib/window/AuthInitializer';
import { LoadingScreen } from '@/lib/window/LoadingScreen';
import { DRAG_THRESHOLD_PX, TitleBar } from '@/lib/window/TitleBar';
import { holdWindowClose } from '@/lib/window/close-holds';
import { resolvePageUrl } from '@/lib/window-utils';
import * as presence from '@/lib/presence-service';

// Typing through user-event is slow on a loaded machine; these tests wait for the page, not for time.
vi.setConfig({ testTimeout: 30000 });

const win = vi.hoisted(() => ({
  label: 'main',
  minimize: vi.fn(async () => undefined),
  maximize: vi.fn(async () => undefined),
  unmaximize: vi.fn(async () => undefined),
  isMaximized: vi.fn(async () => false),
  close: vi.fn(async () => undefined),
  startDragging: vi.fn(async () => undefined),
  toggleMaximize: vi.fn(async () => undefined),
  internalToggleMaximize: vi.fn(async () => undefined),
}));
const apiUser = vi.hoisted(() => ({ presenceStatus: 'busy' }));
const auth = vi.hoisted(() => ({
  session: null as null | { user: { id: string }; access_token: string },
  listeners: [] as Array<(event: string, session: unknown) => void>,
  getSessionError: null as Error | null,
}));

vi.mock('@/lib/host/core', () => ({ invoke: vi.fn(async () => ({ notifications: {}, startup: {}, files: {} })) }));
const hostEvents = vi.hoisted(() => new Map<string, (event: { payload: unknown }) => void>());
vi.mock('@/lib/host/event', () => ({
  listen: vi.fn(async (name: string, handler: (event: { payload: unknown }) => void) => {
    hostEvents.set(name, handler);
    return () => hostEvents.delete(name);
  }),
  emit: vi.fn(async () => undefined), emitTo: vi.fn(async () => undefined) }));
vi.mock('@/lib/host/window', () => ({ getCurrentWindow: () => win }));
vi.mock('@/lib/host/webview-window', () => ({
  WebviewWindow: vi.fn(function (this: unknown, label: string) {
    return { label, once: () => Promise.resolve(() => undefined) };
  }),
}));
const presenceRun = vi.hoisted(() => ({ running: false }));
vi.mock('@/lib/presence-service', async (importOriginal) => {
  const real = await importOriginal<typeof import('@/lib/presence-service')>();
  return {
    statusAtStart: real.statusAtStart,
    CLOCK_WINDOW: real.CLOCK_WINDOW,
    initPresenceChannel: vi.fn(async () => undefined),
    reassertIfStoredOffline: vi.fn(),
    isPresenceRunning: () => presenceRun.running,
    startPresence: vi.fn(() => {
      presenceRun.running = true;
    }),
    stopPresence: vi.fn(async () => {
      presenceRun.running = false;
    }),
  };
});
vi.mock('@/lib/api-client', () => ({
  apiGet: vi.fn(async () =>
    auth.session ? { success: true, data: { user: { id: 'u1', email: 'a@b.c', username: 'al', presenceStatus: apiUser.presenceStatus } } } : { success: false, error: 'HTTP error 401' },
  ),
  apiPost: vi.fn(),
}));
vi.mock('@/lib/backend-client', () => ({
  backendClient: {
    auth: {
      initialize: vi.fn(async () => ({ error: null })),
      getSession: vi.fn(async () => {
        if (auth.getSessionError) throw auth.getSessionError;
        return { data: { session: auth.session } };
      }),
      onAuthStateChange: vi.fn((cb: (event: string, session: unknown) => void) => {
        auth.listeners.push(cb);
        queueMicrotask(() => cb('INITIAL_SESSION', auth.session));
        return { data: { subscription: { unsubscribe: () => auth.listeners.splice(auth.listeners.indexOf(cb), 1) } } };
      }),
      signOut: vi.fn(async () => ({ error: null })),
    },
  },
}));

function wrap(node: ReactNode) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(<QueryClientProvider client={client}>{node}</QueryClientProvider>);
}

// A page behind the gate; answers the page's query cache.
function renderGate(): QueryClient {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <AuthInitializer>
        <div>page</div>
      </AuthInitializer>
    </QueryClientProvider>,
  );
  return client;
}

beforeEach(() => {
  auth.session = null;
  auth.listeners = [];
  auth.getSessionError = null;
  vi.clearAllMocks();
  resetAuthInitializerForTests();
  presenceRun.running = false;
  win.label = 'main';
  hostEvents.clear();
  apiUser.presenceStatus = 'busy';
  useAuthStore.setState({ isAuthInitialized: false, isAuthLoading: true, isAuthenticated: false, authPreferences: null });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('AuthInitializer', () => {
  it('shows "Initializing..." until the session is read, then the page, and never starts presence signed out', async () => {
    wrap(
      <AuthInitializer loading={<LoadingScreen />}>
        <div>page</div>
      </AuthInitializer>,
    );
    expect(screen.getByText('Initializing...')).toBeInTheDocument();
    expect(await screen.findByText('page')).toBeInTheDocument();
    expect(useAuthStore.getState()).toMatchObject({ isAuthenticated: false, isAuthLoading: false });
    expect(presence.startPresence).not.toHaveBeenCalled();
  });

  it('a dialog page renders at once', () => {
    wrap(
      <AuthInitializer>
        <div>dialog</div>
      </AuthInitializer>,
    );
    expect(screen.getByText('dialog')).toBeInTheDocument();
  });

  it('treats a rejected initialisation as signed out instead of loading for ever', async () => {
    auth.getSessionError = new Error('storage broken');
    wrap(
      <AuthInitializer loading={<LoadingScreen />}>
        <div>page</div>
      </AuthInitializer>,
    );
    expect(await screen.findByText('page')).toBeInTheDocument();
    expect(useAuthStore.getState()).toMatchObject({ isAuthInitialized: true, isAuthenticated: false, isAuthLoading: false });
  });

  it('starts presence once with the stored status when a stored session signs the page in', async () => {
    auth.session = { user: { id: 'u1' }, access_token: 't' };
    const view = wrap(
      <StrictMode>
        <AuthInitializer loading={<LoadingScreen />}>
          <div>page</div>
        </AuthInitializer>
      </StrictMode>,
    );
    await waitFor(() => expect(presence.startPresence).toHaveBeenCalledWith('u1', 'busy'));
    // one listener survives strict mode's remount; more session events start nothing new
    expect(auth.listeners).toHaveLength(1);
    act(() => auth.listeners[0]!('TOKEN_REFRESHED', auth.session));
    await act(async () => undefined);
    expect(presence.startPresence).toHaveBeenCalledTimes(1);
    view.unmount();
    expect(auth.listeners).toHaveLength(0);
  });

  it('a stored "offline" starts presence as "online", and the page shows it so at once', async () => {
    auth.session = { user: { id: 'u1' }, access_token: 't' };
    apiUser.presenceStatus = 'offline';
    const client = renderGate();
    await waitFor(() => expect(presence.startPresence).toHaveBeenCalledWith('u1', 'offline'));
    await waitFor(() => expect(client.getQueryData(['currentUser'])).toMatchObject({ presenceStatus: 'online' }));
    expect(presence.startPresence).toHaveBeenCalledTimes(1);
  });

  it('presence stopped at sign-out starts again at the next sign-in; an "offline" echo is answered while it runs', async () => {
    auth.session = { user: { id: 'u1' }, access_token: 't' };
    const client = renderGate();
    await waitFor(() => expect(presence.startPresence).toHaveBeenCalledTimes(1));
    act(() => client.setQueryData(['currentUser'], { id: 'u1', email: '', username: 'al', displayName: '', presenceStatus: 'offline' }));
    await waitFor(() => expect(presence.reassertIfStoredOffline).toHaveBeenLastCalledWith('offline'));

    await act(async () => {
      auth.listeners[0]!('SIGNED_OUT', null);
      client.setQueryData(['currentUser'], null);
    });
    expect(presence.stopPresence).toHaveBeenCalledTimes(1);
    act(() => auth.listeners[0]!('SIGNED_IN', auth.session));
    act(() => client.setQueryData(['currentUser'], { id: 'u1', email: '', username: 'al', displayName: '', presenceStatus: 'away' }));
    await waitFor(() => expect(presence.startPresence).toHaveBeenCalledTimes(2));
    expect(presence.startPresence).toHaveBeenLastCalledWith('u1', 'away');
  });

  it('another account signing in later rejoins the presence channel under its own id only', async () => {
    auth.session = { user: { id: 'u1' }, access_token: 't' };
    const client = renderGate();
    await waitFor(() => expect(presence.startPresence).toHaveBeenCalledTimes(1));
    act(() => client.setQueryData(['currentUser'], { id: 'u1', email: '', username: 'al', displayName: '' }));
    expect(presence.initPresenceChannel).not.toHaveBeenCalled();
    act(() => client.setQueryData(['currentUser'], { id: 'u2', email: '', username: 'bo', displayName: '' }));
    await waitFor(() => expect(presence.initPresenceChannel).toHaveBeenLastCalledWith('u2'));
    expect(presence.initPresenceChannel).toHaveBeenCalledTimes(1);
    expect(presence.startPresence).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['chat-u2', true],
    ['notification-17', true],
    ['add-contact', true],
    ['main', false],
  ])('window %s closes itself when the account signs out: %s', async (label, closes) => {
    win.label = label;
    auth.session = { user: { id: 'u1' }, access_token: 't' };
    wrap(
      <AuthInitializer>
        <div>page</div>
      </AuthInitializer>,
    );
    await waitFor(() => expect(useAuthStore.getState().isAuthenticated).toBe(true));
    if (closes) await waitFor(() => expect(hostEvents.has('account-signed-out')).toBe(true));
    act(() => hostEvents.get('account-signed-out')?.({ payload: { userId: 'u1' } }));
    expect(win.close).toHaveBeenCalledTimes(closes ? 1 : 0);

    // its own session ending closes it as well
    win.close.mockClear();
    act(() => auth.listeners[0]!('SIGNED_OUT', null));
    await waitFor(() => expect(document.documentElement.dataset.authState).toBe('signed-out'));
    expect(win.close).toHaveBeenCalledTimes(closes ? 1 : 0);
  });

  it('initialize a second time registers no second listener', async () => {
    const first = await useAuthStore.getState().initialize();
    const second = await useAuthStore.getState().initialize();
    expect(backendClient.auth.onAuthStateChange).toHaveBeenCalledTimes(1);
    second.unsubscribe();
    expect(auth.listeners).toHaveLength(1);
    first.unsubscribe();
    expect(auth.listeners).toHaveLength(0);
  });
});

describe('TitleBar', () => {
  it('buttons act on the current window; Maximize restores a maximized window', async () => {
    wrap(<TitleBar title="Options" />);
    await userEvent.click(screen.getByRole('button', { name: 'Minimize' }));
    expect(win.minimize).toHaveBeenCalled();
    await userEvent.click(screen.getByRole('button', { name: 'Maximize' }));
    await waitFor(() => expect(win.maximize).toHaveBeenCalled());
    win.isMaximized.mockResolvedValueOnce(true);
    await userEvent.click(screen.getByRole('button', { name: 'Maximize' }));
    await waitFor(() => expect(win.unmaximize).toHaveBeenCalled());
    await userEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(win.close).toHaveBeenCalled();
    expect(win.startDragging).not.toHaveBeenCalled();
  });

  it.each([
    ['finishes', 50, 50],
    ['hangs', null, 4000],
    ['fails', -1, 0],
  ])('Close waits for the page\'s work before closing when that work %s, never past its bound', async (_name, takes, closesAfter) => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    try {
      win.close.mockClear();
      const work = vi.fn(() => {
        if (takes === -1) return Promise.reject(new Error('end request failed'));
        return new Promise<void>((resolve) => {
          if (takes !== null) setTimeout(resolve, takes);
        });
      });
      const release = holdWindowClose(work);
      vi.spyOn(console, 'error').mockImplementation(() => {});
      wrap(<TitleBar title="Chat" />);
      const close = screen.getByRole('button', { name: 'Close' });
      fireEvent.click(close);
      fireEvent.click(close); // a second click while the first waits runs nothing twice
      await vi.advanceTimersByTimeAsync(0);
      expect(work).toHaveBeenCalledTimes(1);
      if (closesAfter > 0) {
        expect(win.close).not.toHaveBeenCalled();
        await vi.advanceTimersByTimeAsync(closesAfter - 1);
        expect(win.close).not.toHaveBeenCalled();
        await vi.advanceTimersByTimeAsync(1);
      }
      expect(win.close).toHaveBeenCalledTimes(1);
      release();
    } finally {
      vi.useRealTimers();
    }
  });

  it('a press on the title moves the window once the pointer moves a few pixels with the button held; on the icon it does not', () => {
    win.startDragging.mockClear();
    const { container } = wrap(<TitleBar title="Velmor Messenger" />);
    const title = screen.getByText('Velmor Messenger');
    const press = (el: Element, detail: number, button = 0) => fireEvent.mouseDown(el, { button, detail, screenX: 100, screenY: 100 });
    const move = (dx: number, buttons = 1) => fireEvent.mouseMove(window, { buttons, screenX: 100 + dx, screenY: 100 });

    press(container.querySelector('img')!, 1);
    move(20);
    expect(win.startDragging).not.toHaveBeenCalled();

    // The presses of a double click and a jitter under the threshold move nothing.
    press(title, 1);
    move(DRAG_THRESHOLD_PX - 1);
    fireEvent.mouseUp(window);
    press(title, 2);
    move(30);
    fireEvent.mouseUp(window);
    expect(win.startDragging).not.toHaveBeenCalled();

    // A drag: one move at the threshold, none after it.
    press(title, 1);
    move(DRAG_THRESHOLD_PX);
    move(DRAG_THRESHOLD_PX + 10);
    expect(win.startDragging).toHaveBeenCalledTimes(1);

    // Released before moving, or a move with the button already up: no move.
    press(title, 1);
    fireEvent.mouseUp(window);
    move(30);
    press(title, 1);
    move(30, 0);
    move(40);
    press(title, 1, 2);
    move(30);
    expect(win.startDragging).toHaveBeenCalledTimes(1);
  });

  it("the host's double click toggles maximize on a drag mark only, also where the engine's click count went on past 2", async () => {
    const { container } = wrap(<TitleBar title="Velmor Messenger" />);
    const title = screen.getByText('Velmor Messenger');
    const at = new Map<string, Element>([
      ['title', title],
      ['icon', container.querySelector('img')!],
      ['button', screen.getByRole('button', { name: 'Close' })],
    ]);
    document.elementFromPoint = (x: number) => at.get(['title', 'icon', 'button'][x]!) ?? null;
    await waitFor(() => expect(hostEvents.has('velmor://double-click')).toBe(true));
    const doubleClick = (x: number) => act(() => hostEvents.get('velmor://double-click')?.({ payload: { x, y: 5 } }));

    // Two double clicks in a row: the engine counts the presses 1, 2, 3, 1; the host pairs them, second and fourth.
    for (const [detail, second] of [[1, false], [2, true], [3, false], [1, true]] as const) {
      fireEvent.mouseDown(title, { button: 0, detail, screenX: 100, screenY: 100 });
      if (second) doubleClick(0);
      fireEvent.mouseUp(window);
    }
    expect(win.internalToggleMaximize).toHaveBeenCalledTimes(2);

    // Not on a drag mark: nothing.
    doubleClick(1);
    doubleClick(2);
    expect(win.internalToggleMaximize).toHaveBeenCalledTimes(2);
    expect(win.toggleMaximize).not.toHaveBeenCalled();

    // A press that waits to become a move ends with the double click: no move after it.
    fireEvent.mouseDown(title, { button: 0, detail: 3, screenX: 100, screenY: 100 });
    doubleClick(0);
    fireEvent.mouseMove(window, { buttons: 1, screenX: 140, screenY: 100 });
    expect(win.startDragging).not.toHaveBeenCalled();
  });
});

describe('resolvePageUrl', () => {
  it.each([
    ['http://localhost:1420/index.html', '/add-group.html', 'http://localhost:1420/add-group.html'],
    ['http://127.0.0.1:1420/index.html', '/add-group.html', 'http://127.0.0.1:1420/add-group.html'],
    ['app://localhost/index.html', '/add-group.html', '/add-group.html'],
    ['http://localhost:8080/index.html', '/add-group.html', '/add-group.html'],
  ])('from %s', (page, path, expected) => {
    expect(resolvePageUrl(path, new URL(page) as unknown as Location)).toBe(expected);
  });
});
