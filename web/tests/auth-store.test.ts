import { invoke } from '@/lib/host/core';
import { useAuthStore, type AuthPreferences } from '@/lib/auth-store';

vi.mock('@/lib/host/core', () => ({ invoke: vi.fn() }));
vi.mock('@/lib/backend-client', () => ({ backendClient: { auth: {} } }));

const PREFS: AuthPreferences = {
  rememberMe: true,
  rememberPassword: false,
  signInAutomatically: true,
  rememberedEmail: 'a@b.co',
  encryptedPassword: null,
};

beforeEach(() => {
  vi.mocked(invoke).mockReset();
  useAuthStore.setState({ authPreferences: null });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

it.each([
  [false, null],
  [true, 'pw'],
])('saveAuthPreferences with rememberPassword %s sends the password %j', async (rememberPassword, sent) => {
  vi.mocked(invoke).mockResolvedValue(null);
  const preferences = { ...PREFS, rememberPassword };
  await useAuthStore.getState().saveAuthPreferences(preferences, 'pw');
  expect(invoke).toHaveBeenCalledWith('save_auth_preferences', { preferences, password: sent });
  expect(useAuthStore.getState().authPreferences).toEqual(preferences);
});

it('a failed save is logged and rethrown, and keeps the former record', async () => {
  vi.mocked(invoke).mockRejectedValue('Failed to write auth preferences: read-only');
  await expect(useAuthStore.getState().saveAuthPreferences(PREFS, 'pw')).rejects.toBe(
    'Failed to write auth preferences: read-only',
  );
  expect(console.error).toHaveBeenCalledWith('Failed to save auth preferences:', 'Failed to write auth preferences: read-only');
  expect(useAuthStore.getState().authPreferences).toBeNull();
});

it('loadAuthPreferences stores the record, and yields null on failure', async () => {
  vi.mocked(invoke).mockResolvedValueOnce(PREFS);
  expect(await useAuthStore.getState().loadAuthPreferences()).toEqual(PREFS);
  expect(useAuthStore.getState().authPreferences).toEqual(PREFS);
  vi.mocked(invoke).mockRejectedValueOnce('bridge down');
  expect(await useAuthStore.getState().loadAuthPreferences()).toBeNull();
  expect(console.error).toHaveBeenCalledWith('Failed to load auth preferences:', 'bridge down');
});
