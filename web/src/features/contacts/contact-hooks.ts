// The signed-in user's contact relations: REST calls, cached lists, incoming requests, mutations and the
// realtime feeds that keep them current in this window.
import { useCallback, useEffect, useRef } from 'react';
import { useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { apiDelete, apiGet, apiPost } from '@/lib/api-client';
import { replyData } from '@/lib/api-reply';
import { useCurrentUser } from '@/lib/auth-hooks';
import { WINDOW_EVENTS, type PresenceStatus } from '@/lib/constants';
import { emit } from '@/lib/host/event';
import { joinChangeFeed, type ChangeEvent } from '@/lib/change-feed';
import { messageKeys } from '@/features/messages';
import { readAfterFeeds, refreshAfterJoin, refreshQueries } from '@/lib/query-refresh';

/** A user as a contact relation (or the bot list) describes them. */
export interface ContactUser {
  id: string;
  email: string;
  username: string;
  displayName?: string | null;
  personalMessage?: string | null;
  displayPictureUrl?: string | null;
  presenceStatus?: PresenceStatus | string | null;
}

export type ContactStatus = 'pending' | 'accepted' | 'blocked';

/** One contact relation as the signed-in user sees it; `id` is the relation's id. */
export interface Contact {
  id: string;
  status: ContactStatus | string;
  contactUser: ContactUser;
}

export interface BlockVariables {
  contactId: string;
  userId: string;
}

/** The keys of this feature's queries. `all` covers every contact list. */
export const contactKeys = {
  all: ['contacts'] as const,
  list: (status?: string) => ['contacts', status] as const,
  pending: ['pendingRequests'] as const,
};

// The feeds that keep the lists current, where a window mounts them (the main window's contact list).
const CONTACTS_FEED = 'contacts-realtime';
const PRESENCE_FEED = 'presence-realtime';
const PENDING_FEED = 'pending-contact-requests';
const CONTACT_FEEDS = [CONTACTS_FEED, PRESENCE_FEED] as const;

/** The name shown for a user: the display name, else the user name. */
export function contactDisplayName(user: Pick<ContactUser, 'displayName' | 'username'> | null | undefined): string {
  if (!user) return '';
  return user.displayName ? user.displayName : (user.username ?? '');
}

// ---- REST -------------------------------------------------------------------------------------------------

async function sendContactRequest(contactEmail: string) {
  return replyData(await apiPost('/api/contacts/request', { contactEmail }), 'Failed to send contact request');
}

async function acceptContactRequest(requestId: string) {
  return replyData(await apiPost('/api/contacts/accept', { requestId }), 'Failed to accept contact request');
}

async function declineContactRequest(requestId: string) {
  return replyData(await apiPost('/api/contacts/decline', { requestId }), 'Failed to decline contact request');
}

async function removeContact(contactId: string) {
  return replyData(await apiDelete(`/api/contacts/${encodeURIComponent(contactId)}`), 'Failed to remove contact');
}

async function getContacts(status?: string): Promise<{ contacts?: Contact[] }> {
  const query = status ? `?status=${encodeURIComponent(status)}` : '';
  return replyData(await apiGet<{ contacts?: Contact[] }>(`/api/contacts${query}`), 'Failed to fetch contacts');
}

async function getPendingRequests(): Promise<{ requests?: Contact[] }> {
  return replyData(await apiGet<{ requests?: Contact[] }>('/api/contacts/pending'), 'Failed to fetch pending requests');
}

async function blockContact(contactId: string) {
  return replyData(await apiPost(`/api/contacts/${encodeURIComponent(contactId)}/block`, {}), 'Failed to block contact');
}

async function unblockContact(contactId: string) {
  return replyData(await apiPost(`/api/contacts/${encodeURIComponent(contactId)}/unblock`, {}), 'Failed to unblock contact');
}

// ---- queries ----------------------------------------------------------------------------------------------

export function useContacts(status?: string) {
  return useQuery({
    queryKey: contactKeys.list(status),
    queryFn: readAfterFeeds(CONTACT_FEEDS, async () => (await getContacts(status)).contacts ?? []),
  });
}

function errorText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

export interface PendingContactRequests {
  pendingRequests: Contact[];
  isLoading: boolean;
  error: string | null;
  refetch: () => Promise<void>;
}

const NO_REQUESTS: Contact[] = [];

/** The incoming contact requests of the signed-in user, kept current by "pending-contact-requests". */
export function usePendingContactRequests(): PendingContactRequests {
  const queryClient = useQueryClient();
  const { data: user } = useCurrentUser();
  const userId = user?.id || null;

  const query = useQuery({
    queryKey: contactKeys.pending,
    enabled: userId !== null,
    refetchOnMount: 'always',
    queryFn: readAfterFeeds([PENDING_FEED], async () => {
      try {
        return (await getPendingRequests()).requests ?? [];
      } catch (error) {
        console.error('Error fetching pending requests:', error);
        throw error;
      }
    }),
  });

  // A different account in this window: its own list, fetched afresh. Not a change refresh: a read still
  // running for the former account is thrown away, not waited for.
  const seenUser = useRef(userId);
  useEffect(() => {
    if (seenUser.current === userId) return;
    seenUser.current = userId;
    if (userId) void queryClient.refetchQueries({ queryKey: contactKeys.pending, exact: true });
    else queryClient.removeQueries({ queryKey: contactKeys.pending, exact: true });
  }, [queryClient, userId]);

  useEffect(() => {
    if (!userId) return undefined;
    return joinChangeFeed(
      PENDING_FEED,
      [{ event: '*', table: 'contacts', filter: `contact_user_id=eq.${userId}` }],
      (change) => {
        console.log('Contact request change:', change);
        applyPendingRequestChange(queryClient, change);
      },
      (joinedAt) => void refreshAfterJoin(queryClient, { queryKey: contactKeys.pending, exact: true }, joinedAt),
    );
  }, [queryClient, userId]);

  const { refetch: queryRefetch } = query;
  const refetch = useCallback(async () => {
    const result = await queryRefetch();
    if (result.error) console.error('Error refetching pending requests:', result.error);
  }, [queryRefetch]);

  if (!userId) return { pendingRequests: NO_REQUESTS, isLoading: false, error: null, refetch };
  return {
    pendingRequests: query.data ?? NO_REQUESTS,
    isLoading: query.isFetching,
    error: query.error ? errorText(query.error, 'Failed to fetch pending requests') : null,
    refetch,
  };
}

type ChangeRow = Record<string, unknown>;
type Change = ChangeEvent;

function rowOf(value: unknown): ChangeRow {
  return value !== null && typeof value === 'object' ? (value as ChangeRow) : {};
}

/** Keeps the cached incoming requests in step with one change of a relation addressed to the user. */
export function applyPendingRequestChange(queryClient: QueryClient, change: Change): void {
  const next = rowOf(change.new);
  const old = rowOf(change.old);
  const drop = (id: unknown) => {
    if (id === undefined || id === null) return;
    queryClient.setQueryData<Contact[]>(contactKeys.pending, (list) =>
      list ? list.filter((request) => String(request.id) !== String(id)) : list,
    );
  };
  if (change.eventType === 'INSERT' && next.status === 'pending') {
    void refreshQueries(queryClient, { queryKey: contactKeys.pending, exact: true });
  } else if (change.eventType === 'UPDATE' && next.status !== 'pending') {
    drop(next.id);
  } else if (change.eventType === 'DELETE') {
    drop(old.id);
  }
}

const PROFILE_COLUMNS = ['presence_status', 'personal_message', 'display_name', 'display_picture_url'] as const;

/** Whether a user row's change touches what the contact list shows. */
export function userChangeAffectsContacts(change: Change): boolean {
  const next = rowOf(change.new);
  const old = rowOf(change.old);
  return PROFILE_COLUMNS.some((column) => next[column] !== old[column]);
}

/**
 * Whether the user of a changed row is listed in one of this window's contact lists. A list that has not
 * arrived yet counts as listing everyone, so that a change during the first load is not missed.
 */
export function isListedContact(queryClient: QueryClient, userId: unknown): boolean {
  if (typeof userId !== 'string' || userId === '') return false;
  return queryClient.getQueriesData<Contact[]>({ queryKey: contactKeys.all }).some(([, list]) => {
    if (!Array.isArray(list)) return true;
    return list.some((contact) => contact?.contactUser?.id === userId);
  });
}

const CONTACT_CHANGE_TEXT: Record<string, string> = {
  INSERT: 'New contact added',
  UPDATE: 'Contact updated',
  DELETE: 'Contact removed',
};

/** Keeps the contact lists current while mounted: the user's own relations and everyone's profile columns. */
export function useContactsRealtime(): void {
  const queryClient = useQueryClient();
  const { data: user } = useCurrentUser();
  const userId = user?.id || null;

  useEffect(() => {
    if (!userId) return undefined;
    const refetchContacts = () => void refreshQueries(queryClient, { queryKey: contactKeys.all });
    // What changed before a feed joined is fetched once it is joined, unless the lists were read after that.
    const refetchAfterJoin = (joinedAt: number) => void refreshAfterJoin(queryClient, { queryKey: contactKeys.all }, joinedAt);
    const leaveContacts = joinChangeFeed(
      CONTACTS_FEED,
      [{ event: '*', table: 'contacts', filter: `user_id=eq.${userId}` }],
      (change) => {
        console.log('Contact change detected:', change);
        const text = CONTACT_CHANGE_TEXT[change.eventType];
        if (text) console.log(text);
        refetchContacts();
      },
      refetchAfterJoin,
    );
    const leavePresence = joinChangeFeed(
      PRESENCE_FEED,
      [{ event: 'UPDATE', table: 'users' }],
      (change) => {
        console.log('User presence change detected:', change);
        // Other users' changes cost nothing: only a listed contact's shown columns refresh the lists.
        if (userChangeAffectsContacts(change) && isListedContact(queryClient, rowOf(change.new).id)) {
          refetchContacts();
        }
      },
      refetchAfterJoin,
    );
    return () => {
      leaveContacts();
      leavePresence();
    };
  }, [queryClient, userId]);
}

// ---- mutations --------------------------------------------------------------------------------------------

function useContactMutation<V>(request: (variables: V) => Promise<unknown>) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: request,
    onSuccess: () => {
      void queryClient.invalidateQueries({ queryKey: contactKeys.all });
      void queryClient.invalidateQueries({ queryKey: contactKeys.pending });
    },
  });
}

export const useSendContactRequest = () => useContactMutation(sendContactRequest);
export const useAcceptContactRequest = () => useContactMutation(acceptContactRequest);
export const useDeclineContactRequest = () => useContactMutation(declineContactRequest);
export const useRemoveContact = () => useContactMutation(removeContact);

async function announceBlockChange(userId: string): Promise<void> {
  try {
    await emit(WINDOW_EVENTS.BLOCK_UPDATED, { userId });
  } catch (error) {
    // The server has made the change; other windows still learn of it through the contact feed.
    console.error('Failed to announce block change:', error);
  }
}

function useBlockMutation(request: (contactId: string) => Promise<unknown>) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async ({ contactId, userId }: BlockVariables) => {
      const data = await request(contactId);
      await announceBlockChange(userId);
      return data;
    },
    onSuccess: () => {
      void queryClient.invalidateQueries({ queryKey: contactKeys.all });
      void queryClient.invalidateQueries({ queryKey: messageKeys.lookups });
    },
  });
}

export const useBlockContact = () => useBlockMutation(blockContact);
export const useUnblockContact = () => useBlockMutation(unblockContact);
