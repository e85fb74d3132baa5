import { act, render, screen } from '@testing-library/react';
import { connection } from '@/lib/connection-state';
import { useAuthStore } from '@/lib/auth-store';
import { ConnectionStrip, CONNECTION_LOST_TEXT } from '@/lib/window';

vi.mock('@/lib/backend-client', () => ({ backendClient: { auth: {}, realtime: {} } }));

afterEach(() => {
  act(() => {
    connection.backendAnswered();
    useAuthStore.setState({ isAuthenticated: false });
  });
});

describe('connection strip', () => {
  it.each<[string, boolean, boolean, boolean]>([
    ['signed in, connection lost', true, true, true],
    ['signed in, connected', true, false, false],
    ['signed out, connection lost', false, true, false],
  ])('%s', (_name, signedIn, lost, shown) => {
    useAuthStore.setState({ isAuthenticated: signedIn });
    if (lost) connection.backendUnreachable();
    render(<ConnectionStrip />);
    expect(screen.queryByText(CONNECTION_LOST_TEXT) !== null).toBe(shown);
  });

  it('goes as soon as the connection is back, and comes again at the next loss', () => {
    useAuthStore.setState({ isAuthenticated: true });
    render(<ConnectionStrip />);
    expect(screen.queryByRole('status')).toBeNull();
    act(() => connection.backendUnreachable());
    expect(screen.getByRole('status')).toHaveTextContent(CONNECTION_LOST_TEXT);
    act(() => connection.backendAnswered());
    expect(screen.queryByRole('status')).toBeNull();
    act(() => connection.backendUnreachable());
    expect(screen.getByRole('status')).toHaveTextContent(CONNECTION_LOST_TEXT);
  });
});
