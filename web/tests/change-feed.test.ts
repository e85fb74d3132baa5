import { joinChangeFeed } from '@/lib/change-feed';

// A client that behaves like the hosted one: a name's existing channel is handed out again until its
// removal is over, a channel can be subscribed once only, and a joined channel reports "SUBSCRIBED".
const client = vi.hoisted(() => {
  type Handler = (payload: unknown) => void;
  type Channel = {
    name: string;
    subscribed: boolean;
    bindings: Array<[string, Record<string, string>, Handler]>;
    status?: (status: string) => void;
    on: (type: string, filter: Record<string, string>, handler: Handler) => Channel;
    subscribe: (status?: (status: string) => void) => Channel;
  };
  const live: Channel[] = [];
  const created: Channel[] = [];
  let release: () => void = () => undefined;
  return {
    live,
    created,
    releaseRemoval: () => release(),
    backendClient: {
      auth: { initialize: async () => ({ error: null }), getSession: async () => ({ data: { session: { access_token: 'token' } } }) },
      realtime: { setAuth: async () => undefined },
      getChannels: () => live,
      channel(name: string): Channel {
        const existing = live.find((c) => c.name === name);
        if (existing) return existing;
        const channel: Channel = {
          name,
          subscribed: false,
          bindings: [],
          on(...args) {
            channel.bindings.push(args);
            return channel;
          },
          subscribe(status) {
            if (channel.subscribed) throw new Error('tried to subscribe multiple times');
            channel.subscribed = true;
            channel.status = status;
            return channel;
          },
        };
        live.push(channel);
        created.push(channel);
        return channel;
      },
      removeChannel(channel: Channel) {
        return new Promise<string>((resolve) => {
          release = () => {
            live.splice(live.indexOf(channel), 1);
            resolve('ok');
          };
        });
      },
    },
  };
});
vi.mock('@/lib/backend-client', () => ({ backendClient: client.backendClient }));

const none = () => undefined;

it('a feed joined again while its previous channel is still leaving waits for the removal', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const binding = [{ event: '*' as const, table: 'contacts' }];
  const leave = joinChangeFeed('contacts-realtime', binding, none, none);
  expect(client.created).toHaveLength(1);
  leave();
  const leaveAgain = joinChangeFeed('contacts-realtime', binding, none, none);
  expect(client.created).toHaveLength(1);
  client.releaseRemoval();
  await vi.waitFor(() => expect(client.created).toHaveLength(2));
  await vi.waitFor(() => expect(client.created[1]?.subscribed).toBe(true));
  expect(client.created[1]?.bindings).toHaveLength(1);
  expect(console.error).not.toHaveBeenCalled();
  leaveAgain();
  client.releaseRemoval();
});

it('a feed left before its delayed join never joins', async () => {
  const binding = [{ event: '*' as const, table: 'users' }];
  const leave = joinChangeFeed('presence-realtime', binding, none, none);
  leave();
  const count = client.created.length;
  const second = joinChangeFeed('presence-realtime', binding, none, none);
  second();
  client.releaseRemoval();
  await new Promise((r) => setTimeout(r, 0));
  expect(client.created).toHaveLength(count);
});

it('fetches on every join (not before), hands on each change with its rows, and not once left', async () => {
  const changes: unknown[] = [];
  const onJoined = vi.fn();
  const leave = joinChangeFeed(
    'file-transfer-t1',
    [
      { event: 'UPDATE', table: 'file_transfer_requests', filter: 'id=eq.t1' },
      { event: 'DELETE', table: 'file_transfer_requests', filter: 'id=eq.t1' },
    ],
    (change) => changes.push(change),
    onJoined,
  );
  const channel = client.created[client.created.length - 1]!;
  expect(channel.bindings.map(([type, filter]) => [type, filter])).toEqual([
    ['postgres_changes', { event: 'UPDATE', table: 'file_transfer_requests', filter: 'id=eq.t1', schema: 'public' }],
    ['postgres_changes', { event: 'DELETE', table: 'file_transfer_requests', filter: 'id=eq.t1', schema: 'public' }],
  ]);
  await vi.waitFor(() => expect(channel.status).toBeTypeOf('function'));
  expect(onJoined).not.toHaveBeenCalled();
  channel.status!('SUBSCRIBED');
  expect(onJoined).toHaveBeenCalledTimes(1);
  // A rejoin after the socket came back fetches again; other statuses do not.
  channel.status!('CHANNEL_ERROR');
  channel.status!('SUBSCRIBED');
  expect(onJoined).toHaveBeenCalledTimes(2);

  channel.bindings[0]![2]({ eventType: 'UPDATE', new: { id: 't1', status: 'accepted' }, old: { id: 't1', status: 'pending' }, schema: 'public' });
  channel.bindings[1]![2]({ eventType: 'DELETE', new: 'odd', old: { id: 't1' } });
  expect(changes).toEqual([
    { eventType: 'UPDATE', new: { id: 't1', status: 'accepted' }, old: { id: 't1', status: 'pending' } },
    { eventType: 'DELETE', new: null, old: { id: 't1' } },
  ]);

  leave();
  channel.status!('SUBSCRIBED');
  expect(onJoined).toHaveBeenCalledTimes(2);
  client.releaseRemoval();
});

it('a failing fetch on joining is logged and leaves the feed joined', async () => {
  const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const changes: unknown[] = [];
  const leave = joinChangeFeed('unread-updates-me', [{ event: 'INSERT', table: 'messages' }], (c) => changes.push(c), () => {
    throw new Error('boom');
  });
  const channel = client.created[client.created.length - 1]!;
  await vi.waitFor(() => expect(channel.status).toBeTypeOf('function'));
  channel.status!('SUBSCRIBED');
  expect(error).toHaveBeenCalledWith('Failed to refresh after joining channel unread-updates-me:', expect.any(Error));
  channel.bindings[0]![2]({ eventType: 'INSERT', new: { id: 'm1' } });
  expect(changes).toHaveLength(1);
  leave();
  client.releaseRemoval();
});

describe('a list read beside the feeds that keep it current', () => {
  // The server's list, read 20 ms after each request; a window's query of it whose function waits for the
  // feed, and the feed whose join refreshes what was read before it.
  async function mount(feedName: string, options: { joinFeed: boolean }) {
    const { QueryClient, QueryObserver } = await import('@tanstack/react-query');
    const { readAfterFeeds, refreshAfterJoin, refreshQueries } = await import('@/lib/query-refresh');
    let list = ['bots'];
    let reads = 0;
    const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const queryKey = ['list', feedName];
    const observer = new QueryObserver(queryClient, {
      queryKey,
      queryFn: readAfterFeeds([feedName], async () => {
        reads += 1;
        const seen = [...list];
        await new Promise((r) => setTimeout(r, 20));
        return seen;
      }),
    });
    const unsubscribe = observer.subscribe(() => undefined);
    const leave = options.joinFeed
      ? joinChangeFeed(
          feedName,
          [{ event: '*', table: 'contacts' }],
          () => void refreshQueries(queryClient, { queryKey }),
          (joinedAt) => void refreshAfterJoin(queryClient, { queryKey }, joinedAt),
        )
      : none;
    const channel = options.joinFeed ? client.created[client.created.length - 1]! : null;
    if (channel) await vi.waitFor(() => expect(channel.status).toBeTypeOf('function'));
    return {
      join: () => channel!.status!('SUBSCRIBED'),
      error: () => channel!.status!('CHANNEL_ERROR'),
      change: (next: string[]) => {
        list = next;
        if (channel?.subscribed) channel.bindings[0]![2]({ eventType: 'INSERT', new: { id: next.length }, old: {} });
      },
      reads: () => reads,
      data: () => queryClient.getQueryData(queryKey),
      settled: () => vi.waitFor(() => expect(queryClient.isFetching()).toBe(0), { timeout: 4000 }),
      done: () => {
        unsubscribe();
        leave();
        client.releaseRemoval();
      },
    };
  }

  it('waits for the feed to join, then reads once: the join reads nothing again', async () => {
    const f = await mount('contacts-realtime', { joinFeed: true });
    await new Promise((r) => setTimeout(r, 50));
    expect(f.reads()).toBe(0);
    f.join();
    await f.settled();
    await new Promise((r) => setTimeout(r, 150));
    expect(f.reads()).toBe(1);
    expect(f.data()).toEqual(['bots']);
    f.done();
  });

  it('a change delivered while the first read is under way is read once more', async () => {
    const f = await mount('presence-realtime', { joinFeed: true });
    f.join();
    await vi.waitFor(() => expect(f.reads()).toBe(1));
    f.change(['bots', 'alice']);
    await f.settled();
    await vi.waitFor(() => expect(f.data()).toEqual(['bots', 'alice']), { timeout: 2000 });
    expect(f.reads()).toBe(2);
    f.done();
  });

  it('a feed slow to join does not hold the list: a change between that read and the join is read at the join', async () => {
    const f = await mount('pending-contact-requests', { joinFeed: true });
    // Not joined within the wait: the list is read anyway.
    await vi.waitFor(() => expect(f.reads()).toBe(1), { timeout: 4000 });
    await f.settled();
    // Changed before the feed joined, so never delivered.
    f.change(['bots', 'carol']);
    f.join();
    await f.settled();
    await vi.waitFor(() => expect(f.data()).toEqual(['bots', 'carol']));
    expect(f.reads()).toBe(2);
    // Back after the socket was lost: what changed meanwhile is read too.
    f.error();
    f.change(['bots', 'carol', 'dave']);
    f.join();
    await vi.waitFor(() => expect(f.data()).toEqual(['bots', 'carol', 'dave']));
    expect(f.reads()).toBe(3);
    f.done();
  });

  it('a window without the feed reads at once', async () => {
    const f = await mount('contact-groups-realtime', { joinFeed: false });
    await vi.waitFor(() => expect(f.reads()).toBe(1), { timeout: 200 });
    await f.settled();
    expect(f.data()).toEqual(['bots']);
    f.done();
  });
});
