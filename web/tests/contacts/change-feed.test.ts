import { joinChangeFeed } from '@/features/contacts';

// A client that behaves like the hosted one: a name's existing channel is handed out again until its
// removal is over, and a channel can be subscribed once only.
const client = vi.hoisted(() => {
  type Channel = { name: string; subscribed: boolean; bindings: unknown[]; on: (...a: unknown[]) => Channel; subscribe: () => Channel };
  const live: Channel[] = [];
  const created: Channel[] = [];
  let release: () => void = () => undefined;
  return {
    live,
    created,
    releaseRemoval: () => release(),
    backendClient: {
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
          subscribe() {
            if (channel.subscribed) throw new Error('tried to subscribe multiple times');
            channel.subscribed = true;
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

it('a feed joined again while its previous channel is still leaving waits for the removal', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const binding = [{ event: '*' as const, schema: 'public' as const, table: 'contacts' }];
  const leave = joinChangeFeed('contacts-realtime', binding, () => undefined);
  expect(client.created).toHaveLength(1);
  leave();
  const leaveAgain = joinChangeFeed('contacts-realtime', binding, () => undefined);
  expect(client.created).toHaveLength(1);
  expect(console.error).not.toHaveBeenCalled();
  client.releaseRemoval();
  await vi.waitFor(() => expect(client.created).toHaveLength(2));
  expect(client.created[1]?.subscribed).toBe(true);
  expect(client.created[1]?.bindings).toHaveLength(1);
  leaveAgain();
  client.releaseRemoval();
});

it('a feed left before its delayed join never joins', async () => {
  const binding = [{ event: '*' as const, schema: 'public' as const, table: 'users' }];
  const leave = joinChangeFeed('presence-realtime', binding, () => undefined);
  leave();
  const count = client.created.length;
  const second = joinChangeFeed('presence-realtime', binding, () => undefined);
  second();
  client.releaseRemoval();
  await new Promise((r) => setTimeout(r, 0));
  expect(client.created).toHaveLength(count);
});
