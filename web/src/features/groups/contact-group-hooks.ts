// The user's own contact groups: REST calls, query keys, the cached list and membership map, the mutations
// (rename, delete and reorder optimistic, with rollback) and the feeds that keep them current in this window.
import { useEffect } from 'react';
import { useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { apiDelete, apiGet, apiPost, apiPut } from '@/lib/api-client';
import { replyData } from '@/lib/api-reply';
import { useCurrentUser } from '@/lib/auth-hooks';
import { joinChangeFeed, type ChangeEvent } from '@/lib/change-feed';
import { readAfterFeeds, refreshAfterJoin, refreshQueries } from '@/lib/query-refresh';

export interface ContactGroup {
  id: string;
  name: string;
  displayOrder: number;
  updatedAt?: string;
  [key: string]: unknown;
}

/** The contact relation (a Contact's `id`, not a user id) belongs to the group. */
export interface ContactMembership {
  groupId: string;
  contactId: string;
}

export interface ContactGroupOrder {
  groupId: string;
  displayOrder: number;
}

/** Group id -> the relation ids in it, in the order of the reply; empty groups have no entry. */
export type MembershipMap = Record<string, string[]>;

/** The keys of this feature's queries. `all` covers the group list and every other key under it. */
export const contactGroupKeys = {
  all: ['contact-groups'] as const,
  lists: ['contact-groups', 'list'] as const,
  memberships: ['contact-group-memberships'] as const,
};

// The feeds that keep the groups and memberships current, where a window mounts them (the contact list).
const GROUPS_FEED = 'contact-groups-realtime';
const MEMBERSHIPS_FEED = 'contact-group-memberships-realtime';

const FIVE_MINUTES = 300_000;

// ---- REST -------------------------------------------------------------------------------------------------

const groupPath = (groupId: string) => `/api/contact-groups/${encodeURIComponent(groupId)}`;

async function createContactGroup(fields: { name: string }): Promise<ContactGroup> {
  const data = replyData(await apiPost<{ group: ContactGroup }>('/api/contact-groups', fields), 'Failed to create contact group');
  return data.group;
}

async function getContactGroups(): Promise<ContactGroup[]> {
  const data = replyData(await apiGet<{ groups?: ContactGroup[] }>('/api/contact-groups'), 'Failed to fetch contact groups');
  return data.groups ?? [];
}

async function updateContactGroup(groupId: string, changes: { name: string }): Promise<ContactGroup> {
  const data = replyData(await apiPut<{ group: ContactGroup }>(groupPath(groupId), changes), 'Failed to update contact group');
  return data.group;
}

async function deleteContactGroup(groupId: string): Promise<string> {
  replyData(await apiDelete(groupPath(groupId)), 'Failed to delete contact group');
  return groupId;
}

async function reorderContactGroups(orders: ContactGroupOrder[]): Promise<ContactGroup[]> {
  const data = replyData(
    await apiPut<{ groups?: ContactGroup[] }>('/api/contact-groups/reorder', { groupOrders: orders }),
    'Failed to reorder contact groups',
  );
  return data.groups ?? [];
}

async function bulkUpdateMemberships(update: { contactId: string; groupIds: string[] }): Promise<ContactMembership[]> {
  const data = replyData(
    await apiPut<{ memberships?: ContactMembership[] }>('/api/contact-groups/contacts/bulk-update', {
      contactId: update.contactId,
      groupIds: update.groupIds,
    }),
    'Failed to bulk update contact group memberships',
  );
  return data.memberships ?? [];
}

async function getMemberships(): Promise<ContactMembership[]> {
  const data = replyData(
    await apiGet<{ memberships?: ContactMembership[] }>('/api/contact-groups/memberships'),
    'Failed to fetch contact group memberships',
  );
  return data.memberships ?? [];
}

// ---- list rules -------------------------------------------------------------------------------------------

/** A stable sort by ascending position (equal positions keep their order). */
export function sortByDisplayOrder(groups: readonly ContactGroup[]): ContactGroup[] {
  return groups
    .map((group, index) => ({ group, index }))
    .sort((a, b) => a.group.displayOrder - b.group.displayOrder || a.index - b.index)
    .map(({ group }) => group);
}

export function withCreatedGroup(list: readonly ContactGroup[] | undefined, group: ContactGroup): ContactGroup[] {
  return list ? sortByDisplayOrder([...list, group]) : [group];
}

export function withRenamedGroup(list: readonly ContactGroup[], groupId: string, changes: Partial<ContactGroup>, now: string): ContactGroup[] {
  return list.map((group) => (group.id === groupId ? { ...group, ...changes, updatedAt: now } : group));
}

export function withoutGroup(list: readonly ContactGroup[], groupId: string): ContactGroup[] {
  return list.filter((group) => group.id !== groupId);
}

export function withOrders(list: readonly ContactGroup[], orders: readonly ContactGroupOrder[]): ContactGroup[] {
  const positions = new Map(orders.map((order) => [order.groupId, order.displayOrder]));
  return sortByDisplayOrder(
    list.map((group) => (positions.has(group.id) ? { ...group, displayOrder: positions.get(group.id) as number } : group)),
  );
}

export function buildMembershipMap(memberships: readonly ContactMembership[]): MembershipMap {
  const map: MembershipMap = {};
  for (const { groupId, contactId } of memberships) (map[groupId] ??= []).push(contactId);
  return map;
}

// ---- queries ----------------------------------------------------------------------------------------------

export function useContactGroups() {
  return useQuery({
    queryKey: contactGroupKeys.lists,
    queryFn: readAfterFeeds([GROUPS_FEED, MEMBERSHIPS_FEED], getContactGroups),
    staleTime: FIVE_MINUTES,
  });
}

export function useContactGroupMemberships() {
  return useQuery({
    queryKey: contactGroupKeys.memberships,
    queryFn: readAfterFeeds([MEMBERSHIPS_FEED], async () => buildMembershipMap(await getMemberships())),
    staleTime: FIVE_MINUTES,
  });
}

// ---- mutations --------------------------------------------------------------------------------------------

export function useCreateContactGroup() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: createContactGroup,
    onSuccess: (group) => {
      queryClient.setQueryData<ContactGroup[]>(contactGroupKeys.lists, (list) => withCreatedGroup(list, group));
      void queryClient.invalidateQueries({ queryKey: contactGroupKeys.lists });
    },
    onError: (error) => {
      console.error('Failed to create contact group:', error);
    },
  });
}

interface GroupsSnapshot {
  previousGroups: ContactGroup[] | undefined;
}

/** Cancel running fetches of the list, keep a copy, write the optimistic list; roll back on failure. */
function useOptimisticGroupsMutation<V, R>(
  request: (variables: V) => Promise<R>,
  optimistic: (list: ContactGroup[], variables: V) => ContactGroup[],
  failureLog: string,
) {
  const queryClient = useQueryClient();
  return useMutation<R, Error, V, GroupsSnapshot>({
    mutationFn: request,
    onMutate: async (variables) => {
      await queryClient.cancelQueries({ queryKey: contactGroupKeys.lists });
      const previousGroups = queryClient.getQueryData<ContactGroup[]>(contactGroupKeys.lists);
      if (previousGroups) queryClient.setQueryData(contactGroupKeys.lists, optimistic(previousGroups, variables));
      return { previousGroups };
    },
    onError: (error, _variables, context) => {
      if (context?.previousGroups) queryClient.setQueryData(contactGroupKeys.lists, context.previousGroups);
      console.error(failureLog, error);
    },
    onSettled: () => {
      void queryClient.invalidateQueries({ queryKey: contactGroupKeys.lists });
    },
  });
}

export interface UpdateGroupVariables {
  groupId: string;
  data: { name: string };
}

export function useUpdateContactGroup() {
  return useOptimisticGroupsMutation(
    ({ groupId, data }: UpdateGroupVariables) => updateContactGroup(groupId, data),
    (list, { groupId, data }) => withRenamedGroup(list, groupId, data, new Date().toISOString()),
    'Failed to update contact group:',
  );
}

export function useDeleteContactGroup() {
  return useOptimisticGroupsMutation(
    (groupId: string) => deleteContactGroup(groupId),
    (list, groupId) => withoutGroup(list, groupId),
    'Failed to delete contact group:',
  );
}

export function useReorderContactGroups() {
  return useOptimisticGroupsMutation(
    (orders: ContactGroupOrder[]) => reorderContactGroups(orders),
    (list, orders) => withOrders(list, orders),
    'Failed to reorder contact groups:',
  );
}

export function useBulkUpdateMemberships() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: bulkUpdateMemberships,
    onSuccess: () => {
      void queryClient.invalidateQueries({ queryKey: contactGroupKeys.all });
      void queryClient.invalidateQueries({ queryKey: contactGroupKeys.memberships });
    },
    onError: (error) => {
      console.error('Failed to bulk update contact group memberships:', error);
    },
  });
}

// ---- realtime ---------------------------------------------------------------------------------------------

const GROUP_CHANGE_TEXT: Record<string, string> = {
  INSERT: 'New contact group created',
  UPDATE: 'Contact group updated',
  DELETE: 'Contact group deleted',
};
const MEMBERSHIP_CHANGE_TEXT: Record<string, string> = {
  INSERT: 'Contact added to group',
  DELETE: 'Contact removed from group',
};

type Change = ChangeEvent;

export function applyGroupChange(queryClient: QueryClient, change: Pick<Change, 'eventType'>): void {
  void refreshQueries(queryClient, { queryKey: contactGroupKeys.lists });
  const text = GROUP_CHANGE_TEXT[change.eventType];
  if (text) console.log(text);
}

export function applyMembershipChange(queryClient: QueryClient, change: Pick<Change, 'eventType'>): void {
  console.log('Contact group membership change detected:', change);
  void refreshQueries(queryClient, { queryKey: contactGroupKeys.all });
  void refreshQueries(queryClient, { queryKey: contactGroupKeys.memberships });
  const text = MEMBERSHIP_CHANGE_TEXT[change.eventType];
  if (text) console.log(text);
}

/** Keeps the groups and memberships current while mounted. */
export function useContactGroupsRealtime(): void {
  const queryClient = useQueryClient();
  const { data: user } = useCurrentUser();
  const userId = user?.id || null;

  useEffect(() => {
    if (!userId) return undefined;
    const leaveGroups = joinChangeFeed(
      GROUPS_FEED,
      [{ event: '*', table: 'contact_groups', filter: `user_id=eq.${userId}` }],
      (change) => applyGroupChange(queryClient, change),
      (joinedAt) => void refreshAfterJoin(queryClient, { queryKey: contactGroupKeys.all }, joinedAt),
    );
    const leaveMemberships = joinChangeFeed(
      MEMBERSHIPS_FEED,
      [{ event: '*', table: 'contact_group_memberships' }],
      (change) => applyMembershipChange(queryClient, change),
      (joinedAt) => void refreshAfterJoin(queryClient, { queryKey: contactGroupKeys.memberships }, joinedAt),
    );
    return () => {
      leaveGroups();
      leaveMemberships();
    };
  }, [queryClient, userId]);
}
