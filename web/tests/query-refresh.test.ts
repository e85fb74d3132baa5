import { QueryClient, QueryObserver } from '@tanstack/react-query';
import { refreshQueries } from '@/lib/query-refresh';

const tick = (ms: number) => new Promise((r) => setTimeout(r, ms));

// The server's list and a window's query of it: each read sees the list as it is when the read runs, and
// its reply comes back 20 ms later.
function fixture() {
  let list = ['bots'];
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const queryFn = () => {
    const seen = [...list];
    return tick(20).then(() => seen);
  };
  const observer = new QueryObserver(queryClient, { queryKey: ['contacts'], queryFn });
  const unsubscribe = observer.subscribe(() => undefined);
  return {
    queryClient,
    unsubscribe,
    change: (next: string[]) => (list = next),
    data: () => queryClient.getQueryData(['contacts']),
  };
}

describe('refreshQueries', () => {
  it.each([
    ['while the first load is under way', true],
    ['after the first load', false],
  ])('a change reported %s is read', async (_when, duringFirstLoad) => {
    const f = fixture();
    if (!duringFirstLoad) await tick(40);
    // The first load has read the list; then a contact is added and the feed reports it.
    f.change(['bots', 'alice']);
    await refreshQueries(f.queryClient, { queryKey: ['contacts'] });
    await tick(40);
    expect(f.data()).toEqual(['bots', 'alice']);
    f.unsubscribe();
  });

  it('a plain invalidation during the first load gets back that load, read before the change', async () => {
    const f = fixture();
    f.change(['bots', 'alice']);
    await f.queryClient.invalidateQueries({ queryKey: ['contacts'] });
    await tick(40);
    expect(f.data()).toEqual(['bots']);
    f.unsubscribe();
  });
});
