import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { isAuthApiError } from '@supabase/supabase-js';
import { apiGet, apiPost, apiPut } from '@/lib/api-client';
import { replyData } from '@/lib/api-reply';
import { backendClient, endSessionLocally } from '@/lib/backend-client';
import type { PresenceStatus } from '@/lib/constants';
import { emit } from '@/lib/host/event';
import { forgetSessionRead } from '@/lib/session-read';
import { getPresenceState, isPresenceRunning, startPresence, stopPresence } from '@/lib/presence-service';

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

/** The keys of the session's queries. */
export const authKeys = {
  currentUser: ['currentUser'] as const,
};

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
    queryKey: authKeys.currentUser,
    queryFn: fetchCurrentUser,
    staleTime: Infinity,
  });
}

function useSessionMutation<V>(path: string, fallback: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async (variables: V): Promise<AuthResult> => {
      const data = replyData(await apiPost<AuthResult>(path, variables), fallback);
      // The hosted project refused the tokens: nobody is signed in after all.
      const refused = (error: unknown) => {
        console.error('Failed to install session:', error);
        queryClient.setQueryData(authKeys.currentUser, null);
      };
      // Started, not awaited: the client validates the tokens, stores the session and reports SIGNED_IN.
      // Requests from here on wait for it.
      forgetSessionRead();
      backendClient.auth
        .setSession({ access_token: data.token, refresh_token: data.refreshToken })
        .then(({ error }) => {
          if (error) refused(error);
        })
        .catch(refused);
      queryClient.setQueryData(authKeys.currentUser, data.user);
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

/** Sent to every window when the account signs out; the account's other windows close. */
export const ACCOUNT_SIGNED_OUT_EVENT = 'account-signed-out';
/** How long sign-out waits for presence to end before it goes on. */
export const PRESENCE_END_BOUND_MS = 1500;

async function settleWithin(work: Promise<unknown>, ms: number): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  await Promise.race([work, new Promise<void>((resolve) => (timer = setTimeout(resolve, ms)))]);
  clearTimeout(timer);
}

async function publishOffline(): Promise<void> {
  replyData(await apiPut('/api/users/presence', { presenceStatus: 'offline' }), 'Failed to update presence', { needsData: false });
}

/**
 * Sign-out of this session (other sessions of the account, such as another profile, stay signed in):
 * presence ends and the status "offline" is stored while the session can still do so, then the hosted
 * project revokes the session (bounded: without an answer the session ends on this machine only).
 */
export function useLogout() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async (): Promise<void> => {
      const user = queryClient.getQueryData<CurrentUser | null>(authKeys.currentUser) ?? null;
      const resumeWith = isPresenceRunning() ? getPresenceState().chosenStatus : null;
      await settleWithin(
        Promise.all([
          stopPresence().catch((error: unknown) => console.error('Failed to stop presence:', error)),
          publishOffline().catch((error: unknown) => console.error('Failed to set offline status:', error)),
        ]),
        PRESENCE_END_BOUND_MS,
      );

      forgetSessionRead();
      const { error } = await backendClient.auth.signOut({ scope: 'local' });
      if (error) {
        console.error('Backend logout failed:', error);
        // The project answered and refused: the user stays signed in, with presence as it was.
        if (isAuthApiError(error)) {
          if (user && resumeWith) startPresence(user.id, resumeWith);
          throw error;
        }
        // No answer: the session is not kept on this machine.
        await endSessionLocally();
      }
      queryClient.setQueryData(authKeys.currentUser, null);
      queryClient.clear();
      emit(ACCOUNT_SIGNED_OUT_EVENT, { userId: user?.id ?? null }).catch((failure: unknown) =>
        console.error('Failed to announce sign-out:', failure),
      );
    },
  });
}
