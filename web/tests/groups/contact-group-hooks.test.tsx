import { act, renderHook, waitFor } from '@testing-library/react';
import {
  contactGroupKeys,
  useBulkUpdateMemberships,
  useContactGroupMemberships,
  useContactGroups,
  useContactGroupsRealtime,
  useCreateContactGroup,
  useDeleteContactGroup,
  useReorderContactGroups,
  useUpdateContactGroup,
  type ContactGroup,
} from '@/features/groups';
import { makeClient, wrapper } from '../contacts/fakes';

const fakes = await vi.hoisted(async () => (await import('../contacts/fakes')).createFakes());
vi.mock('@/lib/api-client', () => fakes.apiModule);
vi.mock('@/lib/backend-client', () => ({ backendClient: fakes.backendClient }));

const g = (id: string, displayOrder: number, name = id): ContactGroup => ({ id, name, displayOrder, updatedAt: 'old' });
const LIST = [g('a', 0, 'Family'), g('b', 1, 'Work'), g('c', 2, 'Gym')];

vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  fakes.reset();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

function setup(cached: ContactGroup[] | null = LIST) {
  const client = makeClient();
  if (cached) client.setQueryData(contactGroupKeys.lists, cached);
  const cachedList = () => client.getQueryData<ContactGroup[]>(contactGroupKeys.lists);
  return { client, cachedList, Wrapper: wrapper(client) };
}

/** A reply that waits until the test lets it go, so the optimistic state can be looked at. */
function heldReply() {
  let release: (reply: { success: boolean; data?: unknown; error?: string }) => void = () => undefined;
  const promise = new Promise<{ success: boolean; data?: unknown; error?: string }>((resolve) => {
    release = resolve;
  });
  return { promise, release: (reply: { success: boolean; data?: unknown; error?: string }) => release(reply) };
}

describe('queries', () => {
  it('reads the groups in the reply order and builds the membership map', async () => {
    fakes.setRoute((path) =>
      path === '/api/contact-groups'
        ? { success: true, data: { groups: LIST } }
        : {
            success: true,
            data: { memberships: [{ groupId: 'a', contactId: 'c2' }, { groupId: 'b', contactId: 'c1' }, { groupId: 'a', contactId: 'c1' }] },
          },
    );
    const { Wrapper } = setup(null);
    const groups = renderHook(() => useContactGroups(), { wrapper: Wrapper });
    const map = renderHook(() => useContactGroupMemberships(), { wrapper: Wrapper });
    await waitFor(() => expect(groups.result.current.data).toEqual(LIST));
    // An empty group has no entry; a relation in two groups is under both.
    await waitFor(() => expect(map.result.current.data).toEqual({ a: ['c2', 'c1'], b: ['c1'] }));
  });

  it.each([
    [{ success: false, error: 'Server says no' }, 'Server says no'],
    [{ success: true }, 'Failed to fetch contact groups'],
  ])('a failed read of the groups gives the right text (%o)', async (reply, text) => {
    fakes.setRoute(() => reply);
    const { Wrapper } = setup(null);
    const { result } = renderHook(() => useContactGroups(), { wrapper: Wrapper });
    await waitFor(() => expect(result.current.error?.message).toBe(text));
  });
});

describe('create', () => {
  it.each([
    ['into an empty cache', null, ['n']],
    ['after a group with the same position', LIST, ['a', 'b', 'n', 'c']],
  ] as Array<[string, ContactGroup[] | null, string[]]>)('places the new group %s', async (_case, cached, ids) => {
    fakes.setRoute((_p, method) => (method === 'POST' ? { success: true, data: { group: g('n', 1, 'New') } } : undefined));
    const { cachedList, Wrapper } = setup(cached);
    const { result } = renderHook(() => useCreateContactGroup(), { wrapper: Wrapper });
    await act(() => result.current.mutateAsync({ name: 'New' }));
    expect(fakes.calls[0]).toEqual({ path: '/api/contact-groups', method: 'POST', body: { name: 'New' } });
    expect(cachedList()?.map((x) => x.id)).toEqual(ids);
  });

  it('a failure is logged with the server text and changes nothing', async () => {
    fakes.setRoute(() => ({ success: false, error: 'Name taken' }));
    const { cachedList, Wrapper } = setup();
    const { result } = renderHook(() => useCreateContactGroup(), { wrapper: Wrapper });
    await act(() => result.current.mutateAsync({ name: 'X' }).catch(() => undefined));
    expect(console.error).toHaveBeenCalledWith('Failed to create contact group:', new Error('Name taken'));
    expect(cachedList()).toEqual(LIST);
  });
});

describe('optimistic mutations', () => {
  type Case = [string, () => { mutateAsync: (v: never) => Promise<unknown> }, unknown, string, string, unknown, string[], string, string];
  const cases: Case[] = [
    ['rename', useUpdateContactGroup, { groupId: 'b', data: { name: 'Office' } }, 'PUT', '/api/contact-groups/b', { name: 'Office' }, ['Family', 'Office', 'Gym'], 'Failed to update contact group:', 'Failed to update contact group'],
    ['delete', useDeleteContactGroup, 'b', 'DELETE', '/api/contact-groups/b', undefined, ['Family', 'Gym'], 'Failed to delete contact group:', 'Failed to delete contact group'],
    [
      'reorder (only named groups move; the rest re-sorts stably)',
      useReorderContactGroups,
      [{ groupId: 'a', displayOrder: 2 }],
      'PUT',
      '/api/contact-groups/reorder',
      { groupOrders: [{ groupId: 'a', displayOrder: 2 }] },
      ['Work', 'Family', 'Gym'],
      'Failed to reorder contact groups:',
      'Failed to reorder contact groups',
    ],
  ];

  describe.each(cases)('%s', (_name, hook, variables, method, path, body, optimisticNames, log, fixedText) => {
    it('shows the change at once, then reads the server list again', async () => {
      const held = heldReply();
      fakes.setRoute((_p, m) => (m === 'GET' ? { success: true, data: { groups: LIST } } : held.promise));
      const { client, cachedList, Wrapper } = setup();
      const { result } = renderHook(() => hook(), { wrapper: Wrapper });
      let done: Promise<unknown> = Promise.resolve();
      await act(async () => {
        done = result.current.mutateAsync(variables as never);
      });
      await waitFor(() => expect(cachedList()?.map((x) => x.name)).toEqual(optimisticNames));
      expect(fakes.calls[0]).toEqual({ path, method, body });
      await act(async () => {
        held.release({ success: true, data: { group: g('b', 1, 'Office'), groups: LIST, deleted: true } });
        await done;
      });
      expect(client.getQueryState(contactGroupKeys.lists)?.isInvalidated).toBe(true);
    });

    it.each([
      ['the server refuses', { success: false, error: 'Refused' }, 'Refused'],
      ['the reply has no data', { success: true }, fixedText],
    ])('rolls back exactly when %s', async (_case, reply, message) => {
      const held = heldReply();
      fakes.setRoute((_p, m) => (m === 'GET' ? new Promise(() => undefined) : held.promise));
      const { cachedList, Wrapper } = setup();
      const { result } = renderHook(() => hook(), { wrapper: Wrapper });
      let outcome: Promise<unknown> = Promise.resolve();
      await act(async () => {
        outcome = result.current.mutateAsync(variables as never).catch((e: Error) => e.message);
      });
      await waitFor(() => expect(cachedList()?.map((x) => x.name)).toEqual(optimisticNames));
      await act(async () => {
        held.release(reply);
        expect(await outcome).toBe(message);
      });
      expect(cachedList()).toEqual(LIST);
      expect(console.error).toHaveBeenCalledWith(log, new Error(message));
    });
  });

  it('a rename sets updatedAt to the current time until the list is read again', async () => {
    fakes.setRoute((_p, m) => (m === 'GET' ? new Promise(() => undefined) : new Promise(() => undefined)));
    const { cachedList, Wrapper } = setup();
    const { result } = renderHook(() => useUpdateContactGroup(), { wrapper: Wrapper });
    const before = Date.now();
    act(() => {
      result.current.mutate({ groupId: 'a', data: { name: 'Kin' } });
    });
    await waitFor(() => expect(cachedList()?.[0]?.name).toBe('Kin'));
    expect(Date.parse(cachedList()?.[0]?.updatedAt as string)).toBeGreaterThanOrEqual(before - 1000);
    expect(cachedList()?.[1]?.updatedAt).toBe('old');
  });

  it('a late reply of a fetch started earlier cannot land on top of the optimistic list', async () => {
    const fetchHeld = heldReply();
    const deleteHeld = heldReply();
    fakes.setRoute((_p, m) => (m === 'GET' ? fetchHeld.promise : deleteHeld.promise));
    const { client, cachedList, Wrapper } = setup();
    void client.refetchQueries({ queryKey: contactGroupKeys.lists });
    const { result } = renderHook(() => useDeleteContactGroup(), { wrapper: Wrapper });
    act(() => result.current.mutate('a'));
    await waitFor(() => expect(cachedList()?.map((x) => x.id)).toEqual(['b', 'c']));
    await act(async () => fetchHeld.release({ success: true, data: { groups: LIST } }));
    expect(cachedList()?.map((x) => x.id)).toEqual(['b', 'c']);
  });

  it('without a cached list nothing is written and nothing rolled back', async () => {
    fakes.setRoute((_p, m) => (m === 'GET' ? new Promise(() => undefined) : { success: false, error: 'x' }));
    const { cachedList, Wrapper } = setup(null);
    const { result } = renderHook(() => useDeleteContactGroup(), { wrapper: Wrapper });
    await act(() => result.current.mutateAsync('a').catch(() => undefined));
    expect(cachedList()).toBeUndefined();
  });
});

describe('memberships', () => {
  it('sets a contact’s groups and invalidates groups and the map; a failure is logged', async () => {
    fakes.setRoute(() => ({ success: true, data: { memberships: [] } }));
    const { client, Wrapper } = setup();
    client.setQueryData(['contact-group-memberships'], {});
    const { result } = renderHook(() => useBulkUpdateMemberships(), { wrapper: Wrapper });
    await act(() => result.current.mutateAsync({ contactId: 'c1', groupIds: [] }));
    expect(fakes.calls[0]).toEqual({ path: '/api/contact-groups/contacts/bulk-update', method: 'PUT', body: { contactId: 'c1', groupIds: [] } });
    expect(client.getQueryState(contactGroupKeys.lists)?.isInvalidated).toBe(true);
    expect(client.getQueryState(['contact-group-memberships'])?.isInvalidated).toBe(true);

    fakes.setRoute(() => ({ success: false }));
    await act(() => result.current.mutateAsync({ contactId: 'c1', groupIds: ['a'] }).catch(() => undefined));
    expect(console.error).toHaveBeenCalledWith(
      'Failed to bulk update contact group memberships:',
      new Error('Failed to bulk update contact group memberships'),
    );
  });
});

describe('useContactGroupsRealtime', () => {
  it('group changes invalidate the list; any membership change invalidates the list and the map', async () => {
    const { client, Wrapper } = setup();
    const { unmount } = renderHook(() => useContactGroupsRealtime(), { wrapper: Wrapper });
    expect(fakes.channel('contact-groups-realtime')?.bindings[0]?.filter).toEqual({
      event: '*',
      schema: 'public',
      table: 'contact_groups',
      filter: 'user_id=eq.me',
    });
    expect(fakes.channel('contact-group-memberships-realtime')?.bindings[0]?.filter).toEqual({
      event: '*',
      schema: 'public',
      table: 'contact_group_memberships',
    });
    act(() => fakes.deliver('contact-groups-realtime', { eventType: 'DELETE', old: { id: 'a' }, new: {} }));
    expect(client.getQueryState(contactGroupKeys.lists)?.isInvalidated).toBe(true);
    expect(console.log).toHaveBeenCalledWith('Contact group deleted');

    client.setQueryData(contactGroupKeys.lists, LIST);
    client.setQueryData(['contact-group-memberships'], {});
    act(() => fakes.deliver('contact-group-memberships-realtime', { eventType: 'INSERT', new: { group_id: 'x' }, old: {} }));
    expect(client.getQueryState(contactGroupKeys.lists)?.isInvalidated).toBe(true);
    expect(client.getQueryState(['contact-group-memberships'])?.isInvalidated).toBe(true);
    expect(console.log).toHaveBeenCalledWith('Contact added to group');
    unmount();
    expect(fakes.channels.every((c) => c.removed)).toBe(true);
  });
});
