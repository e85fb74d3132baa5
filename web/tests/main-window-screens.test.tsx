import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { invoke } from '@/lib/host/core';
import { SignInScreen } from '@/features/main-window/SignInScreen';
import { RegisterScreen } from '@/features/main-window/RegisterScreen';

// Typing through user-event is slow on a loaded machine; these tests wait for the page, not for time.
vi.setConfig({ testTimeout: 30000 });

vi.mock('@/lib/host/core', () => ({ invoke: vi.fn() }));
vi.mock('@/lib/host/window', () => ({ getCurrentWindow: () => ({ label: 'main' }) }));
vi.mock('@/lib/host/webview-window', () => ({
  WebviewWindow: class {
    once() {
      return Promise.resolve(() => undefined);
    }
  },
}));
vi.mock('@/lib/backend-client', () => ({
  backendClient: { auth: { initialize: async () => ({ error: null }), getSession: async () => ({ data: { session: null } }), signOut: vi.fn() } },
}));

const invokeMock = vi.mocked(invoke);

function wrap(node: ReactNode) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(<QueryClientProvider client={client}>{node}</QueryClientProvider>);
}

function host(replies: Record<string, unknown>) {
  invokeMock.mockImplementation((async (command: string) => {
    const reply = replies[command];
    if (reply instanceof Error) throw reply;
    return reply ?? null;
  }) as never);
}

const PREFS = { rememberMe: true, rememberPassword: false, signInAutomatically: false, rememberedEmail: 'a@b.co', encryptedPassword: null };

beforeEach(() => {
  invokeMock.mockReset();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('SignInScreen', () => {
  it('fills only the address when the password is not remembered', async () => {
    host({ get_auth_preferences: PREFS, get_remembered_credentials: ['a@b.co', 'pw'] });
    wrap(<SignInScreen onSignIn={vi.fn()} onSwitchToRegister={vi.fn()} />);
    await waitFor(() => expect(screen.getByLabelText('Email address:')).toHaveValue('a@b.co'));
    expect(screen.getByLabelText('Password:')).toHaveValue('');
    expect(screen.getByLabelText('Remember Me')).toBeChecked();
    expect(screen.getByLabelText('Remember my Password')).not.toBeChecked();
    expect(screen.getByLabelText('Sign me in automatically')).not.toBeChecked();
  });

  it('refuses an address of spaces without sending anything', async () => {
    host({ get_auth_preferences: new Error('x'), get_remembered_credentials: [null, null] });
    const onSignIn = vi.fn();
    wrap(<SignInScreen onSignIn={onSignIn} onSwitchToRegister={vi.fn()} />);
    await userEvent.type(screen.getByLabelText('Email address:'), '   ');
    await userEvent.type(screen.getByLabelText('Password:'), 'secret');
    await userEvent.click(screen.getByRole('button', { name: 'Sign In' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Please enter your email and password');
    expect(onSignIn).not.toHaveBeenCalled();
    expect(console.error).toHaveBeenCalledWith('Failed to load auth preferences:', expect.any(Error));
  });

  it('ticking "Remember my Password" ticks "Remember Me"; saving sends the address and the password', async () => {
    host({ get_auth_preferences: { ...PREFS, rememberMe: false, signInAutomatically: true }, get_remembered_credentials: [null, null] });
    const onSignIn = vi.fn(async () => undefined);
    wrap(<SignInScreen onSignIn={onSignIn} onSwitchToRegister={vi.fn()} />);
    await waitFor(() => expect(invokeMock).toHaveBeenCalledWith('get_remembered_credentials'));
    await userEvent.type(screen.getByLabelText('Email address:'), 'me@x.org');
    await userEvent.type(screen.getByLabelText('Password:'), 'pw123456');
    await userEvent.click(screen.getByLabelText('Remember my Password'));
    expect(screen.getByLabelText('Remember Me')).toBeChecked();
    await userEvent.selectOptions(screen.getByLabelText('Status:'), 'Appear Offline');
    await userEvent.click(screen.getByRole('button', { name: 'Sign In' }));
    expect(onSignIn).toHaveBeenCalledWith('me@x.org', 'pw123456', 'Appear Offline');
    await waitFor(() =>
      expect(invokeMock).toHaveBeenCalledWith('save_auth_preferences', {
        preferences: { rememberMe: true, rememberPassword: true, signInAutomatically: true, rememberedEmail: 'me@x.org' },
        password: 'pw123456',
      }),
    );
  });

  it('shows the failure, disables the form while busy, and saves nothing', async () => {
    host({ get_auth_preferences: PREFS, get_remembered_credentials: ['a@b.co', null] });
    let fail!: (e: Error) => void;
    const onSignIn = vi.fn(() => new Promise<void>((_, reject) => (fail = reject)));
    wrap(<SignInScreen onSignIn={onSignIn} onSwitchToRegister={vi.fn()} />);
    await waitFor(() => expect(screen.getByLabelText('Email address:')).toHaveValue('a@b.co'));
    await userEvent.type(screen.getByLabelText('Password:'), 'bad');
    await userEvent.click(screen.getByRole('button', { name: 'Sign In' }));
    expect(screen.getByRole('button', { name: 'Signing in...' })).toBeDisabled();
    expect(screen.getByLabelText('Email address:')).toBeDisabled();
    await act(async () => fail(new Error('Invalid email or password')));
    expect(screen.getByRole('alert')).toHaveTextContent('Invalid email or password');
    expect(screen.getByRole('button', { name: 'Sign In' })).toBeEnabled();
    expect(invokeMock).not.toHaveBeenCalledWith('save_auth_preferences', expect.anything());
  });

  it('"(Forget Me)" clears the fields and the boxes after the host forgot them', async () => {
    host({ get_auth_preferences: { ...PREFS, rememberPassword: true }, get_remembered_credentials: ['a@b.co', 'pw'], clear_auth_preferences: null });
    wrap(<SignInScreen onSignIn={vi.fn()} onSwitchToRegister={vi.fn()} />);
    await waitFor(() => expect(screen.getByLabelText('Password:')).toHaveValue('pw'));
    await userEvent.click(screen.getByText('(Forget Me)'));
    await waitFor(() => expect(screen.getByLabelText('Email address:')).toHaveValue(''));
    expect(screen.getByLabelText('Password:')).toHaveValue('');
    expect(screen.getByLabelText('Remember Me')).not.toBeChecked();
    expect(screen.getByLabelText('Remember my Password')).not.toBeChecked();
    expect(screen.getByLabelText('Sign me in automatically')).toBeChecked();
  });
});

describe('RegisterScreen', () => {
  it('shows the four texts at once and clears a field\'s text when it is typed in', async () => {
    const onRegister = vi.fn();
    wrap(<RegisterScreen onRegister={onRegister} onSwitchToSignIn={vi.fn()} />);
    await userEvent.click(screen.getByRole('button', { name: 'Create Account' }));
    for (const text of ['Username is required', 'Email is required', 'Password is required', 'Please confirm your password']) {
      expect(screen.getByText(text)).toBeInTheDocument();
    }
    await userEvent.type(screen.getByLabelText('Username:'), 'a');
    expect(screen.queryByText('Username is required')).toBeNull();
    expect(screen.getByText('Email is required')).toBeInTheDocument();
    expect(onRegister).not.toHaveBeenCalled();
  });

  it('registers a valid form; a refusal of one field shows under that field, any other above the form', async () => {
    const onRegister = vi.fn(async () => {
      throw new Error('Username is already taken');
    });
    wrap(<RegisterScreen onRegister={onRegister} onSwitchToSignIn={vi.fn()} />);
    await userEvent.type(screen.getByLabelText('Username:'), 'alice');
    await userEvent.type(screen.getByLabelText('Email address:'), 'alice@example.com');
    await userEvent.type(screen.getByLabelText('Password:'), 'secret1');
    await userEvent.type(screen.getByLabelText('Confirm Password:'), 'secret1');
    await userEvent.click(screen.getByRole('button', { name: 'Create Account' }));
    expect(onRegister).toHaveBeenCalledWith('alice', 'alice@example.com', 'secret1');
    expect(await screen.findByText('Username is already taken')).toHaveAttribute('id', 'register-username-error');
    expect(screen.getByLabelText('Username:')).toHaveAttribute('aria-invalid', 'true');
    expect(screen.queryByRole('alert')).toBeNull();

    onRegister.mockImplementation(async () => {
      throw new Error('Service unavailable');
    });
    await userEvent.click(screen.getByRole('button', { name: 'Create Account' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Service unavailable');
  });
});
