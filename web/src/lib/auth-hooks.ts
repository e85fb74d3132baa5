import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { apiGet, apiPost } from '@/lib/api-client';
import { backendClient } from '@/lib/backend-client';
import type { PresenceStatus } from '@/lib/constants';

/** The signed-in user. */
export interface CurrentUser {
  id: string;
  email: string;
  username: string;
  displayName: string;
  personalMessage?: string;
  displayPictureUrl?: string;
  presenceStatus?: PresenceStatus;
}

export const CURRENT_USER_KEY = ['currentUser'] as const;

export interface AuthResult {
  token: string;
  refreshToken: string;
  user: CurrentUser;
}

export interface LoginVariables {
  email: string;
  password: string;
  presenceStatus: PresenceStatus;
}

export interface RegisterVariables {
  username: string;
  email: string;
  password: string;
  displayName: string;
}

type RawUser = Partial<Record<keyof CurrentUser, unknown>> & { id?: unknown };

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function optionalText<T extends string = string>(value: unknown): T | undefined {
  return typeof value === 'string' ? (value as T) : undefined;
}

/** Maps the server's user record to CurrentUser with its defaults. */
export function toCurrentUser(raw: RawUser): CurrentUser {
  const user: CurrentUser = {
    id: String(raw.id ?? ''),
    email: text(raw.email),
    username: text(raw.username),
    displayName: text(raw.displayName),
  };
  const personalMessage = optionalText(raw.personalMessage);
  const displayPictureUrl = optionalText(raw.displayPictureUrl);
  const presenceStatus = optionalText<PresenceStatus>(raw.presenceStatus);
  if (personalMessage !== undefined) user.personalMessage = personalMessage;
  if (displayPictureUrl !== undefined) user.displayPictureUrl = displayPictureUrl;
  if (presenceStatus !== undefined) user.presenceStatus = presenceStatus;
  return user;
}

/** Reads the signed-in user; a failed read gives null (not an error), so it is not retried. */
export async function fetchCurrentUser(): Promise<CurrentUser | null> {
  const result = await apiGet<{ user?: RawUser }>('/api/auth/me');
  const raw = result.data?.user;
  if (!raw || typeof raw !== 'object') return null;
  return toCurrentUser(raw);
}

export function useCurrentUser() {
  return useQuery({
    queryKey: CURRENT_USER_KEY,
    queryFn: fetchCurrentUser,
    staleTime: Infinity,
  });
}

function useSessionMutation<V>(path: string, fallback: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async (variables: V): Promise<AuthResult> => {
      const result = await apiPost<AuthResult>(path, variables);
      if (!result.success || !result.data) throw new Error(result.error || fallback);
      const data = result.data;
      // The hosted project refused the tokens: nobody is signed in after all.
      const refused = (error: unknown) => {
        console.error('Failed to install session:', error);
        queryClient.setQueryData(CURRENT_USER_KEY, null);
      };
      // Started, not awaited: the client validates the tokens, stores the session and reports SIGNED_IN.
      backendClient.auth
        .setSession({ access_token: data.token, refresh_token: data.refreshToken })
        .then(({ error }) => {
          if (error) refused(error);
        })
        .catch(refused);
      queryClient.setQueryData(CURRENT_USER_KEY, data.user);
      return data;
    },
  });
}

export function useLogin() {
  return useSessionMutation<LoginVariables>('/api/auth/login', 'Failed to sign in');
}

export function useRegister() {
  return useSessionMutation<RegisterVariables>('/api/auth/register', 'Failed to sign up');
}

export function useLogout() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async (): Promise<void> => {
      const { error } = await backendClient.auth.signOut();
      if (error) {
        console.error('Backend logout failed:', error);
        throw error;
      }
      queryClient.setQueryData(CURRENT_USER_KEY, null);
      queryClient.clear();
    },
  });
}
