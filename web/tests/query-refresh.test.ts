import { QueryClient, QueryObserver } from '@tanstack/react-query';
import { refreshQueries } from '@/lib/query-refresh';

const tick = (ms: number) => new Promise((r) => setTimeout(r, ms));

// The server's list and a window's query of it: each read sees the list as it is when the read runs, and
// its reply comes back 20 ms later.
function fixture() {
  let list = ['bots'];
  let reads = 0;
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const queryFn = () => {
    reads += 1;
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
    reads: () => reads,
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

describe('refreshQueries under a stream of changes', () => {
  it.each([
    ['during the first load', 0],
    ['during a later fetch', 40],
  ])('a thousand changes reported %s read the list once more and end with the last one', async (_when, settle) => {
    const f = fixture();
    await tick(settle);
    if (settle) void refreshQueries(f.queryClient, { queryKey: ['contacts'] }); // a fetch under way
    const before = f.reads();
    const refreshes = [];
    for (let i = 0; i < 1000; i += 1) {
      f.change(['bots', `c${i}`]);
      refreshes.push(refreshQueries(f.queryClient, { queryKey: ['contacts'] }));
    }
    await Promise.all(refreshes);
    await tick(60);
    expect(f.reads() - before).toBe(1);
    expect(f.data()).toEqual(['bots', 'c999']);
    // The fetch that was running is kept, and one more follows it for all the changes together.
    expect(f.reads() - before).toBeLessThanOrEqual(1);
    f.unsubscribe();
  });

  it('changes spread over many fetches keep one fetch running and one waiting', async () => {
    vi.useFakeTimers();
    try {
      const f = fixture();
      let most = 0;
      const running = () => f.queryClient.getQueryCache().findAll({ queryKey: ['contacts'], fetchStatus: 'fetching' }).length;
      for (let i = 0; i < 40; i += 1) {
        f.change(['bots', `c${i}`]);
        void refreshQueries(f.queryClient, { queryKey: ['contacts'] });
        most = Math.max(most, running());
        await vi.advanceTimersByTimeAsync(3);
      }
      await vi.advanceTimersByTimeAsync(300);
      expect(most).toBe(1);
      expect(f.data()).toEqual(['bots', 'c39']);
      // 40 changes 3 ms apart (120 ms), each fetch taking 20 ms and the next one starting 100 ms after
      // it: the first load and two more, not one per change.
      expect(f.reads()).toBeLessThanOrEqual(3);
      f.unsubscribe();
    } finally {
      vi.useRealTimers();
    }
  });

  it('a fetch of a query nobody shows is left for when it is shown again', async () => {
    const f = fixture();
    await tick(40);
    f.unsubscribe();
    const before = f.reads();
    f.change(['bots', 'alice']);
    await refreshQueries(f.queryClient, { queryKey: ['contacts'] });
    expect(f.reads()).toBe(before);
    expect(f.queryClient.getQueryState(['contacts'])?.isInvalidated).toBe(true);
  });
});
