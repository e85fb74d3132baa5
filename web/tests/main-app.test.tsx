import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { apiGet, apiPost } from '@/lib/api-client';
import { useAuthStore } from '@/lib/auth-store';
import { backendClient } from '@/lib/backend-client';
import { MainApp } from '@/features/main-window';
import { SESSION_REFUSED_TEXT } from '@/features/main-window/MainApp';

// Typing through user-event is slow on a loaded machine; these tests wait for the page, not for time.
vi.setConfig({ testTimeout: 30000 });

vi.mock('@/lib/host/core', () => ({
  invoke: vi.fn(async (command: string) =>
    command === 'get_auth_preferences'
      ? { rememberMe: false, rememberPassword: false, signInAutomatically: true, rememberedEmail: null, encryptedPassword: null }
      : command === 'get_remembered_credentials'
        ? [null, null]
        : null,
  ),
}));
// The features mounted in the main window's slots are tested on their own.
vi.mock('@/features/main-window/slots', () => ({
  MainWindowBackground: () => null,
  ProfileSubscription: () => null,
  ContactListSlot: () => null,
  AiPanelSlot: () => null,
}));
vi.mock('@/lib/host/opener', () => ({ openUrl: vi.fn() }));
vi.mock('@/lib/host/window', () => ({ getCurrentWindow: () => ({ label: 'main' }) }));
vi.mock('@/lib/host/webview-window', () => ({ WebviewWindow: vi.fn() }));
vi.mock('@/lib/presence-service', () => ({ setPresenceStatus: vi.fn() }));
vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn(), apiPost: vi.fn() }));
vi.mock('@/lib/backend-client', () => ({
  backendClient: { auth: { setSession: vi.fn(async () => ({ data: {}, error: null })), signOut: vi.fn() } },
}));

const USER = { id: 'u1', email: 'a@b.co', username: 'alice', displayName: 'Alice', presenceStatus: 'appear_offline' };

function renderApp() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <MainApp />
    </QueryClientProvider>,
  );
}

beforeEach(() => {
  vi.clearAllMocks();
  vi.mocked(apiGet).mockImplementation(async (path: string) =>
    path === '/api/auth/me' ? { success: false, error: 'HTTP error 401' } : { success: true, data: { articles: [] } },
  );
  useAuthStore.setState({ isAuthInitialized: false, isAuthLoading: true, isAuthenticated: false });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

// Every screen of the main window is drawn in the same frame, with the same menu bar.
const expectMenuBar = () =>
  expect(
    Array.from(screen.getByRole('menubar').children, (menu) => menu.textContent),
  ).toEqual(['File', 'Contacts', 'Actions', 'Tools', 'Help']);

it('follows the session: loading, sign-in, registration and back, main, and sign-in after sign-out', async () => {
  renderApp();
  expect(screen.getByText('Initializing...')).toBeInTheDocument();
  expectMenuBar();

  act(() => useAuthStore.setState({ isAuthInitialized: true, isAuthLoading: false }));
  await userEvent.click(await screen.findByText('Get a new account'));
  expectMenuBar();
  expect(screen.getByText('Join Velmor Messenger today')).toBeInTheDocument();
  await userEvent.click(screen.getByRole('button', { name: 'Sign in here' }));
  expect(await screen.findByText('Get a new account')).toBeInTheDocument();
  expectMenuBar();
  expect(apiPost).not.toHaveBeenCalled();

  act(() => useAuthStore.setState({ isAuthenticated: true }));
  expect(await screen.findByText('Add a Contact')).toBeInTheDocument();
  expectMenuBar();
  act(() => useAuthStore.setState({ isAuthenticated: false }));
  expect(await screen.findByText('Get a new account')).toBeInTheDocument();
});

it('a successful sign-in shows the main screen at once with the chosen status', async () => {
  vi.mocked(apiPost).mockResolvedValue({ success: true, data: { token: 't', refreshToken: 'r', user: USER } });
  useAuthStore.setState({ isAuthInitialized: true, isAuthLoading: false });
  renderApp();
  await userEvent.type(await screen.findByLabelText('Email address:'), 'a@b.co');
  await userEvent.type(screen.getByLabelText('Password:'), 'pw');
  await userEvent.selectOptions(screen.getByLabelText('Status:'), 'Appear Offline');
  await userEvent.click(screen.getByRole('button', { name: 'Sign In' }));
  expect(await screen.findByText('Add a Contact')).toBeInTheDocument();
  expect(apiPost).toHaveBeenCalledWith('/api/auth/login', { email: 'a@b.co', password: 'pw', presenceStatus: 'appear_offline' });
  expect(screen.getByText('(Appear Offline)')).toBeInTheDocument();
  expect(screen.getByTestId('user-name')).toHaveTextContent('Alice');
});

it('registration sends the username as display name', async () => {
  vi.mocked(apiPost).mockResolvedValue({ success: true, data: { token: 't', refreshToken: 'r', user: USER } });
  useAuthStore.setState({ isAuthInitialized: true, isAuthLoading: false });
  renderApp();
  await userEvent.click(await screen.findByText('Get a new account'));
  await userEvent.type(screen.getByLabelText('Username:'), 'alice');
  await userEvent.type(screen.getByLabelText('Email address:'), 'a@b.co');
  await userEvent.type(screen.getByLabelText('Password:'), 'secret1');
  await userEvent.type(screen.getByLabelText('Confirm Password:'), 'secret1');
  await userEvent.click(screen.getByRole('button', { name: 'Create Account' }));
  expect(await screen.findByText('Add a Contact')).toBeInTheDocument();
  expect(apiPost).toHaveBeenCalledWith('/api/auth/register', {
    username: 'alice',
    email: 'a@b.co',
    password: 'secret1',
    displayName: 'alice',
  });
});

it('a sign-in whose session the hosted project refuses returns to the form and says so', async () => {
  vi.mocked(apiPost).mockResolvedValue({ success: true, data: { token: 't', refreshToken: 'r', user: USER } });
  vi.mocked(backendClient.auth.setSession).mockResolvedValueOnce({ data: {}, error: new Error('invalid JWT') } as never);
  useAuthStore.setState({ isAuthInitialized: true, isAuthLoading: false });
  renderApp();
  await userEvent.type(await screen.findByLabelText('Email address:'), 'a@b.co');
  await userEvent.type(screen.getByLabelText('Password:'), 'pw');
  await userEvent.click(screen.getByRole('button', { name: 'Sign In' }));
  expect(await screen.findByRole('alert')).toHaveTextContent(SESSION_REFUSED_TEXT);
  expect(screen.getByRole('button', { name: 'Sign In' })).toBeEnabled();
});

it('keeps one sign-in form across sign-ins, holding nothing typed while hidden', async () => {
  vi.mocked(apiPost).mockResolvedValue({ success: true, data: { token: 't', refreshToken: 'r', user: USER } });
  useAuthStore.setState({ isAuthInitialized: true, isAuthLoading: false });
  const { container } = renderApp();
  const email = await screen.findByLabelText('Email address:');
  const password = screen.getByLabelText('Password:');
  await userEvent.type(email, 'a@b.co');
  await userEvent.type(password, 'pw');
  await userEvent.selectOptions(screen.getByLabelText('Status:'), 'Busy');
  await userEvent.click(screen.getByRole('button', { name: 'Sign In' }));
  act(() => useAuthStore.setState({ isAuthenticated: true }));
  expect(await screen.findByText('Add a Contact')).toBeInTheDocument();
  // Hidden while signed in, and emptied.
  expect(email).not.toBeVisible();
  expect(email).toHaveValue('');
  // The window's controls are the shown screen's alone.
  expect(screen.getAllByRole('menubar')).toHaveLength(1);
  expect(container.querySelectorAll('[aria-label=Close]')).toHaveLength(1);
  expect(password).toHaveValue('');

  act(() => useAuthStore.setState({ isAuthenticated: false }));
  await waitFor(() => expect(screen.getByText('Get a new account')).toBeVisible());
  // The same fields, as a fresh form: empty, status back to Online.
  expect(screen.getByLabelText('Email address:')).toBe(email);
  expect(screen.getByLabelText('Password:')).toBe(password);
  expect(email).toHaveValue('');
  expect(screen.getByLabelText('Status:')).toHaveValue('Online');
  expect(container.querySelectorAll('form')).toHaveLength(1);
});
