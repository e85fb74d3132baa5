import { act, renderHook, waitFor } from '@testing-library/react';
import { emit } from '@/lib/host/event';
import {
  useAcceptContactRequest,
  useBlockContact,
  useContacts,
  isListedContact,
  useContactsRealtime,
  useDeclineContactRequest,
  usePendingContactRequests,
  useRemoveContact,
  useSendContactRequest,
  useUnblockContact,
} from '@/features/contacts';
import { contact, makeClient, wrapper } from './fakes';

const fakes = await vi.hoisted(async () => (await import('./fakes')).createFakes());
vi.mock('@/lib/api-client', () => fakes.apiModule);
vi.mock('@/lib/backend-client', () => ({ backendClient: fakes.backendClient }));
vi.mock('@/lib/host/event', () => ({ emit: vi.fn(async () => undefined), listen: vi.fn(async () => () => undefined) }));

vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  fakes.reset();
  vi.mocked(emit).mockClear();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

type MutationHook = () => { mutateAsync: (v: never) => Promise<unknown> };
const mutations: Array<[string, MutationHook, unknown, string, string, unknown, string]> = [
  ['send request', useSendContactRequest, 'a@b.co', 'POST', '/api/contacts/request', { contactEmail: 'a@b.co' }, 'Failed to send contact request'],
  ['accept', useAcceptContactRequest, 'r1', 'POST', '/api/contacts/accept', { requestId: 'r1' }, 'Failed to accept contact request'],
  ['decline', useDeclineContactRequest, 'r1', 'POST', '/api/contacts/decline', { requestId: 'r1' }, 'Failed to decline contact request'],
  ['remove', useRemoveContact, 'c/1', 'DELETE', '/api/contacts/c%2F1', undefined, 'Failed to remove contact'],
  ['block', useBlockContact, { contactId: 'c1', userId: 'u1' }, 'POST', '/api/contacts/c1/block', {}, 'Failed to block contact'],
  ['unblock', useUnblockContact, { contactId: 'c1', userId: 'u1' }, 'POST', '/api/contacts/c1/unblock', {}, 'Failed to unblock contact'],
];

describe.each(mutations)('%s', (_name, hook, variables, method, path, body, fixedText) => {
  const run = async () => {
    const client = makeClient();
    client.setQueryData(['contacts', 'accepted'], []);
    client.setQueryData(['pendingRequests'], []);
    const { result } = renderHook(() => hook(), { wrapper: wrapper(client) });
    const outcome = await act(() => result.current.mutateAsync(variables as never).then((v) => ({ ok: v }), (e: Error) => ({ err: e.message })));
    return { client, outcome };
  };

  it('sends its request and invalidates the contact lists on success', async () => {
    fakes.setRoute(() => ({ success: true, data: { done: true } }));
    const { client, outcome } = await run();
    expect(outcome).toEqual({ ok: { done: true } });
    expect(fakes.calls).toEqual([{ path, method, body }]);
    expect(client.getQueryState(['contacts', 'accepted'])?.isInvalidated).toBe(true);
  });

  it.each([
    ['the server text', { success: false, error: 'Nope from server' }, 'Nope from server'],
    ['the fixed text without one', { success: false }, fixedText],
    ['the fixed text when data is missing', { success: true }, fixedText],
    ['the fixed text when data is empty', { success: true, data: {} }, fixedText],
  ])('fails with %s and changes no cache', async (_case, reply, message) => {
    fakes.setRoute(() => reply as never);
    const { client, outcome } = await run();
    expect(outcome).toEqual({ err: message });
    expect(client.getQueryState(['contacts', 'accepted'])?.isInvalidated).toBe(false);
    expect(client.getQueryState(['pendingRequests'])?.isInvalidated).toBe(false);
    expect(emit).not.toHaveBeenCalled();
  });
});

describe('block and unblock', () => {
  it.each([['block', useBlockContact], ['unblock', useUnblockContact]] as const)(
    '%s announces BLOCK_UPDATED after the server agreed, then invalidates contacts and conversations',
    async (_name, hook) => {
      const order: string[] = [];
      fakes.setRoute(() => {
        order.push('request');
        return { success: true, data: { contact: {} } };
      });
      vi.mocked(emit).mockImplementation(async () => {
        order.push('emit');
      });
      const client = makeClient();
      client.setQueryData(['conversation', 'x'], {});
      const { result } = renderHook(() => hook(), { wrapper: wrapper(client) });
      await act(() => result.current.mutateAsync({ contactId: 'c1', userId: 'u1' }));
      expect(order).toEqual(['request', 'emit']);
      expect(emit).toHaveBeenCalledWith('BLOCK_UPDATED', { userId: 'u1' });
      expect(client.getQueryState(['conversation', 'x'])?.isInvalidated).toBe(true);
    },
  );

  it('a block the server made still succeeds when the announcement cannot be sent', async () => {
    fakes.setRoute(() => ({ success: true, data: { contact: {} } }));
    vi.mocked(emit).mockRejectedValueOnce(new Error('host bridge unavailable'));
    const client = makeClient();
    client.setQueryData(['contacts', 'blocked'], []);
    const { result } = renderHook(() => useBlockContact(), { wrapper: wrapper(client) });
    await act(() => result.current.mutateAsync({ contactId: 'c1', userId: 'u1' }));
    expect(client.getQueryState(['contacts', 'blocked'])?.isInvalidated).toBe(true);
  });
});

describe('useContacts', () => {
  it.each([
    ['accepted', '/api/contacts?status=accepted'],
    [undefined, '/api/contacts'],
  ])('status %s reads %s and returns its contacts', async (status, path) => {
    const list = [contact('c1')];
    fakes.setRoute(() => ({ success: true, data: { contacts: list } }));
    const { result } = renderHook(() => useContacts(status), { wrapper: wrapper(makeClient()) });
    await waitFor(() => expect(result.current.data).toEqual(list));
    expect(fakes.calls[0]).toMatchObject({ path, method: 'GET' });
  });
});

describe('usePendingContactRequests', () => {
  it('signed out: no request, no channel, an empty list that is not loading', async () => {
    const { result } = renderHook(() => usePendingContactRequests(), { wrapper: wrapper(makeClient(null)) });
    await act(async () => undefined);
    expect(result.current).toMatchObject({ pendingRequests: [], isLoading: false, error: null });
    expect(fakes.calls).toEqual([]);
    expect(fakes.channels).toEqual([]);
  });

  it('a reply without requests gives an empty list', async () => {
    fakes.setRoute(() => ({ success: true, data: { other: 1 } }));
    const { result } = renderHook(() => usePendingContactRequests(), { wrapper: wrapper(makeClient()) });
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    expect(result.current.pendingRequests).toEqual([]);
    expect(fakes.calls[0]).toMatchObject({ path: '/api/contacts/pending' });
  });

  it('a failed fetch sets the error text and logs it', async () => {
    fakes.setRoute(() => ({ success: false }));
    const { result } = renderHook(() => usePendingContactRequests(), { wrapper: wrapper(makeClient()) });
    await waitFor(() => expect(result.current.error).toBe('Failed to fetch pending requests'));
    expect(console.error).toHaveBeenCalledWith('Error fetching pending requests:', expect.any(Error));
    await act(() => result.current.refetch());
    expect(console.error).toHaveBeenCalledWith('Error refetching pending requests:', expect.any(Error));
  });

  it('another account in the window reads its own list and joins its own feed', async () => {
    fakes.setRoute(() => ({ success: true, data: { requests: [contact('r1', {}, 'pending')] } }));
    const client = makeClient();
    const { result } = renderHook(() => usePendingContactRequests(), { wrapper: wrapper(client) });
    await waitFor(() => expect(result.current.pendingRequests).toHaveLength(1));
    fakes.setRoute(() => ({ success: true, data: { requests: [] } }));
    await act(async () => {
      client.setQueryData(['currentUser'], { id: 'other', email: '', username: '', displayName: '' });
    });
    await waitFor(() => expect(result.current.pendingRequests).toEqual([]));
    await waitFor(() => expect(fakes.channel('pending-contact-requests')?.bindings[0]?.filter.filter).toBe('contact_user_id=eq.other'));
    expect(fakes.channels.filter((c) => !c.removed)).toHaveLength(1);
  });

  it('follows the changes of relations addressed to the user', async () => {
    let requests = [contact('r1', {}, 'pending'), contact('r2', {}, 'pending')];
    fakes.setRoute(() => ({ success: true, data: { requests } }));
    const { result, unmount } = renderHook(() => usePendingContactRequests(), { wrapper: wrapper(makeClient()) });
    await waitFor(() => expect(result.current.pendingRequests).toHaveLength(2));
    const channel = fakes.channel('pending-contact-requests');
    expect(channel?.subscribed).toBe(true);
    expect(channel?.bindings[0]).toMatchObject({
      type: 'postgres_changes',
      filter: { event: '*', schema: 'public', table: 'contacts', filter: 'contact_user_id=eq.me' },
    });
    const ids = () => result.current.pendingRequests.map((r) => r.id);
    const fetches = () => fakes.calls.length;

    // Changes that leave the list alone.
    const before = fetches();
    await act(async () => fakes.deliver('pending-contact-requests', { eventType: 'INSERT', new: { id: 'x', status: 'accepted' }, old: {} }));
    await act(async () => fakes.deliver('pending-contact-requests', { eventType: 'UPDATE', new: { id: 'r1', status: 'pending' }, old: { id: 'r1' } }));
    expect(ids()).toEqual(['r1', 'r2']);
    expect(fetches()).toBe(before);

    // An update away from "pending" and a deletion drop their entries.
    await act(async () => fakes.deliver('pending-contact-requests', { eventType: 'UPDATE', new: { id: 'r1', status: 'accepted' }, old: { id: 'r1' } }));
    await waitFor(() => expect(ids()).toEqual(['r2']));
    await act(async () => fakes.deliver('pending-contact-requests', { eventType: 'DELETE', new: {}, old: { id: 'r2' } }));
    await waitFor(() => expect(ids()).toEqual([]));

    // A new pending request reads the whole list again.
    requests = [contact('r3', {}, 'pending')];
    await act(async () => fakes.deliver('pending-contact-requests', { eventType: 'INSERT', new: { id: 'r3', status: 'pending' }, old: {} }));
    await waitFor(() => expect(ids()).toEqual(['r3']));

    unmount();
    expect(fakes.channels.every((c) => c.removed)).toBe(true);
  });
});

describe('useContactsRealtime', () => {
  it('joins both feeds and invalidates the contact lists only for shown columns of listed contacts', async () => {
    const client = makeClient();
    const listed = [{ id: 'k9', status: 'accepted', contactUser: { id: 'u9', email: 'u9@x', username: 'u9' } }];
    client.setQueryData(['contacts', 'accepted'], listed);
    const invalidated = () => client.getQueryState(['contacts', 'accepted'])?.isInvalidated;
    const reset = () => client.setQueryData(['contacts', 'accepted'], listed);
    const { unmount } = renderHook(() => useContactsRealtime(), { wrapper: wrapper(client) });

    expect(fakes.channel('contacts-realtime')?.bindings[0]?.filter).toEqual({ event: '*', schema: 'public', table: 'contacts', filter: 'user_id=eq.me' });
    expect(fakes.channel('presence-realtime')?.bindings[0]?.filter).toEqual({ event: 'UPDATE', schema: 'public', table: 'users' });

    await act(async () => fakes.deliver('contacts-realtime', { eventType: 'UPDATE', new: { id: 'c1', status: 'blocked' }, old: { id: 'c1' } }));
    expect(invalidated()).toBe(true);
    expect(console.log).toHaveBeenCalledWith('Contact updated');

    const row = { id: 'u9', presence_status: 'online', personal_message: '', display_name: 'A', display_picture_url: null, last_seen: 1 };
    const cases: Array<[Record<string, unknown>, boolean]> = [
      [{ last_seen: 2 }, false],
      [{ presence_status: 'away' }, true],
      [{ personal_message: 'hi' }, true],
      [{ display_name: 'B' }, true],
      [{ display_picture_url: '/p.png' }, true],
    ];
    for (const [change, expected] of cases) {
      reset();
      await act(async () => fakes.deliver('presence-realtime', { eventType: 'UPDATE', old: row, new: { ...row, ...change } }));
      expect([change, invalidated()]).toEqual([change, expected]);
    }
    // Someone who is in no list of this window: no request, whatever changed.
    reset();
    const stranger = { ...row, id: 'u10' };
    await act(async () => fakes.deliver('presence-realtime', { eventType: 'UPDATE', old: stranger, new: { ...stranger, presence_status: 'away', display_name: 'Z' } }));
    expect(invalidated()).toBe(false);
    unmount();
    expect(fakes.channels.every((c) => c.removed)).toBe(true);
  });

  it('tells listed contacts from other users, counting a list still loading as listing everyone', () => {
    const client = makeClient();
    client.setQueryData(['contacts', 'accepted'], [{ id: 'k1', status: 'accepted', contactUser: { id: 'u1' } }]);
    client.setQueryData(['contacts', 'blocked'], [{ id: 'k2', status: 'blocked', contactUser: { id: 'u2' } }]);
    const cases: Array<[unknown, boolean]> = [['u1', true], ['u2', true], ['u3', false], [undefined, false], ['', false]];
    expect(cases.map(([id]) => isListedContact(client, id))).toEqual(cases.map(([, want]) => want));
    client.getQueryCache().build(client, { queryKey: ['contacts', 'pending-load'] });
    expect(isListedContact(client, 'u3')).toBe(true);
  });

  it('joins nothing while signed out', () => {
    renderHook(() => useContactsRealtime(), { wrapper: wrapper(makeClient(null)) });
    expect(fakes.channels).toEqual([]);
  });
});
