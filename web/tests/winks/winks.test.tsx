import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { apiGet } from '@/lib/api-client';
import {
  MediaPicker,
  WinkOverlay,
  getTrendingGifs,
  getTrendingMemes,
  getTrendingStickers,
  searchGifs,
  searchMemes,
  searchStickers,
  useWinkStore,
  WINK_QUEUE_LIMIT,
  winkOfMessage,
} from '@/features/winks';

vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn() }));
const get = vi.mocked(apiGet);

const entry = (id: string, url = `https://m/${id}.gif`) => ({ id, url, type: 'gif' });

beforeEach(() => {
  useWinkStore.setState({ winkQueue: [], currentWink: null });
  get.mockReset();
});

describe('wink queue', () => {
  it('the first wink plays at once, later ones wait in order; removing the current one takes the next', () => {
    const s = useWinkStore.getState();
    s.addWink(entry('a'));
    s.addWink(entry('b'));
    s.addWink(entry('c'));
    expect(useWinkStore.getState().currentWink?.id).toBe('a');
    expect(useWinkStore.getState().winkQueue.map((w) => w.id)).toEqual(['b', 'c']);
    s.removeCurrentWink();
    expect(useWinkStore.getState().currentWink?.id).toBe('b');
    s.removeCurrentWink();
    s.removeCurrentWink();
    expect(useWinkStore.getState()).toMatchObject({ currentWink: null, winkQueue: [] });
    s.removeCurrentWink();
    expect(useWinkStore.getState().currentWink).toBeNull();
  });

  it('a flood of winks plays the first and keeps the next ones up to the limit, in order', () => {
    const s = useWinkStore.getState();
    for (let i = 0; i < 1000; i += 1) s.addWink(entry(`w${i}`));
    expect(useWinkStore.getState().currentWink?.id).toBe('w0');
    expect(useWinkStore.getState().winkQueue.map((w) => w.id)).toEqual(
      Array.from({ length: WINK_QUEUE_LIMIT }, (_, i) => `w${i + 1}`),
    );
    // Once one has played, a place is free again.
    s.removeCurrentWink();
    s.addWink(entry('late'));
    expect(useWinkStore.getState().winkQueue.at(-1)?.id).toBe('late');
  });

  it('processQueue only fills an empty current place', () => {
    useWinkStore.setState({ currentWink: entry('x'), winkQueue: [entry('y')] });
    useWinkStore.getState().processQueue();
    expect(useWinkStore.getState().currentWink?.id).toBe('x');
    useWinkStore.setState({ currentWink: null });
    useWinkStore.getState().processQueue();
    expect(useWinkStore.getState()).toMatchObject({ currentWink: { id: 'y' }, winkQueue: [] });
  });

  it.each([
    { name: 'a wink with its type', m: { id: '1', messageType: 'wink', metadata: { winkUrl: 'u', winkType: 'meme' } }, want: { id: '1', url: 'u', type: 'meme' } },
    { name: 'a wink without a type plays as a gif', m: { id: '2', messageType: 'wink', metadata: { winkUrl: 'u' } }, want: { id: '2', url: 'u', type: 'gif' } },
    { name: 'a wink without an address', m: { id: '3', messageType: 'wink', metadata: {} }, want: null },
    { name: 'a text message', m: { id: '4', messageType: 'text', metadata: { winkUrl: 'u' } }, want: null },
  ])('arrival: $name', ({ m, want }) => {
    expect(winkOfMessage(m)).toEqual(want);
  });
});

describe('WinkOverlay', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const picture = () => screen.getByTestId('wink-picture') as HTMLImageElement;

  it('shows each wink for 5 s from its own load, also two in a row with the same address; a broken one is skipped at once', async () => {
    render(<WinkOverlay />);
    expect(screen.queryByTestId('wink-overlay')).toBeNull();
    act(() => {
      const s = useWinkStore.getState();
      s.addWink(entry('a', 'same.gif'));
      s.addWink(entry('b', 'same.gif'));
      s.addWink(entry('c', 'broken.gif'));
      s.addWink(entry('d', 'last.gif'));
    });
    // Not loaded yet: no time runs.
    await act(() => vi.advanceTimersByTimeAsync(8000));
    expect(picture().dataset.loaded).toBe('false');
    expect(useWinkStore.getState().currentWink?.id).toBe('a');
    fireEvent.load(picture());
    await act(() => vi.advanceTimersByTimeAsync(4999));
    expect(useWinkStore.getState().currentWink?.id).toBe('a');
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(useWinkStore.getState().currentWink?.id).toBe('b');
    // The same address again counts as not loaded until its own load.
    expect(picture().dataset.loaded).toBe('false');
    await act(() => vi.advanceTimersByTimeAsync(6000));
    expect(useWinkStore.getState().currentWink?.id).toBe('b');
    fireEvent.load(picture());
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(useWinkStore.getState().currentWink?.id).toBe('c');
    fireEvent.error(picture());
    expect(useWinkStore.getState().currentWink?.id).toBe('d');
    fireEvent.load(picture());
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(useWinkStore.getState().currentWink).toBeNull();
    expect(screen.queryByTestId('wink-overlay')).toBeNull();
  });

  it('a pending timer goes with the window', async () => {
    const { unmount } = render(<WinkOverlay />);
    act(() => useWinkStore.getState().addWink(entry('a')));
    fireEvent.load(picture());
    unmount();
    await act(() => vi.advanceTimersByTimeAsync(6000));
    expect(useWinkStore.getState().currentWink?.id).toBe('a');
  });
});

describe('media-service', () => {
  it.each([
    { call: () => getTrendingGifs(), path: '/api/media/gifs/trending?limit=20&offset=0', fallback: 'Failed to fetch trending GIFs' },
    { call: () => getTrendingStickers(5, 10), path: '/api/media/stickers/trending?limit=5&offset=10', fallback: 'Failed to fetch trending stickers' },
    { call: () => getTrendingMemes(), path: '/api/media/memes/trending?limit=20&offset=0', fallback: 'Failed to fetch trending memes' },
    { call: () => searchGifs('a b&c'), path: '/api/media/gifs/search?q=a%20b%26c&limit=20&offset=0', fallback: 'Failed to search GIFs' },
    { call: () => searchStickers('cat', 3), path: '/api/media/stickers/search?q=cat&limit=3&offset=0', fallback: 'Failed to search stickers' },
    { call: () => searchMemes(' x '), path: '/api/media/memes/search?q=%20x%20&limit=20&offset=0', fallback: 'Failed to search memes' },
  ])('$path', async ({ call, path, fallback }) => {
    get.mockResolvedValueOnce({ success: true, data: { results: [{ id: '1', url: 'u' }] } });
    await expect(call()).resolves.toEqual({ results: [{ id: '1', url: 'u' }] });
    expect(get).toHaveBeenLastCalledWith(path);
    get.mockResolvedValueOnce({ success: false, error: 'rate limited' });
    await expect(call()).rejects.toThrow('rate limited');
    get.mockResolvedValueOnce({ success: true });
    await expect(call()).rejects.toThrow(fallback);
  });
});

describe('MediaPicker', () => {
  const results = (kind: string) => ({
    success: true,
    data: { results: [{ id: `${kind}-1`, url: `https://m/${kind}.gif`, title: `${kind} one` }, { id: `${kind}-2`, url: 'https://m/2.gif' }] },
  });

  function renderPicker() {
    get.mockImplementation(async (path: string) => {
      const kind = path.split('/')[3]!;
      if (path.includes('/search?')) return path.includes('q=none') ? { success: true, data: { results: [] } } : results(`${kind}-search`);
      return results(kind);
    });
    const mutateAsync = vi.fn(async () => ({}));
    const onClose = vi.fn();
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    function Harness() {
      const [open, setOpen] = useState(true);
      const toggle = useRef<HTMLButtonElement>(null);
      return (
        <div>
          <button type="button" data-testid="toggle" ref={toggle} onClick={() => setOpen((o) => !o)}>
            Winks
          </button>
          <span data-testid="elsewhere">elsewhere</span>
          {open && (
            <MediaPicker
              conversationId="c1"
              sendMessage={{ mutateAsync }}
              onClose={() => {
                onClose();
                setOpen(false);
              }}
              toggleRef={toggle}
            />
          )}
        </div>
      );
    }
    render(
      <QueryClientProvider client={client}>
        <Harness />
      </QueryClientProvider>,
    );
    return { mutateAsync, onClose };
  }

  const searchCalls = () => get.mock.calls.map((c) => c[0] as string).filter((p) => p.includes('/search?'));

  it('requests the three trending lists, searches the active kind once 500 ms after the last letter, and follows tab changes', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      renderPicker();
      await waitFor(() => expect(screen.getAllByTestId('media-tile')).toHaveLength(2));
      expect(get.mock.calls.map((c) => c[0]).sort()).toEqual([
        '/api/media/gifs/trending?limit=20&offset=0',
        '/api/media/memes/trending?limit=20&offset=0',
        '/api/media/stickers/trending?limit=20&offset=0',
      ]);
      const box = screen.getByPlaceholderText('Search gifs...');
      for (const letter of ['c', 'ca', 'cat', 'cats']) {
        fireEvent.change(box, { target: { value: letter } });
        await act(() => vi.advanceTimersByTimeAsync(200));
      }
      expect(searchCalls()).toEqual([]);
      await act(() => vi.advanceTimersByTimeAsync(300));
      await waitFor(() => expect(searchCalls()).toEqual(['/api/media/gifs/search?q=cats&limit=20&offset=0']));
      await waitFor(() => expect(screen.getByAltText('gifs-search one')).toBeInTheDocument());
      fireEvent.click(screen.getByRole('tab', { name: 'Stickers' }));
      expect(screen.getByPlaceholderText('Search stickers...')).toHaveValue('cats');
      await waitFor(() => expect(searchCalls()).toContain('/api/media/stickers/search?q=cats&limit=20&offset=0'));
      await waitFor(() => expect(screen.getByAltText('stickers-search one')).toBeInTheDocument());
      fireEvent.change(box, { target: { value: 'none' } });
      await act(() => vi.advanceTimersByTimeAsync(500));
      await waitFor(() => expect(screen.getByText('No results found')).toBeInTheDocument());
      fireEvent.change(box, { target: { value: '' } });
      await act(() => vi.advanceTimersByTimeAsync(500));
      await waitFor(() => expect(screen.getByAltText('stickers one')).toBeInTheDocument());
      expect(screen.getAllByAltText('Media')).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a tile sends the wink and closes; a failed send keeps the picker open', async () => {
    const { mutateAsync, onClose } = renderPicker();
    await waitFor(() => expect(screen.getAllByTestId('media-tile')).toHaveLength(2));
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    mutateAsync.mockRejectedValueOnce(new Error('blocked'));
    fireEvent.click(screen.getAllByTestId('media-tile')[0]!);
    await waitFor(() => expect(error).toHaveBeenCalledWith('Failed to send wink:', expect.any(Error)));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getAllByTestId('media-tile')[0]!);
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(mutateAsync).toHaveBeenLastCalledWith({
      conversationId: 'c1',
      content: 'Sent a gif',
      messageType: 'wink',
      metadata: { winkUrl: 'https://m/gifs.gif', winkType: 'gif' },
    });
    error.mockRestore();
  });

  it('closes on a press outside once 100 ms have passed, but a press on its own toggle is left to the toggle', async () => {
    const { onClose } = renderPicker();
    fireEvent.mouseDown(screen.getByTestId('elsewhere'));
    expect(onClose).not.toHaveBeenCalled(); // the opening click's own press
    await new Promise((r) => setTimeout(r, 150));
    // The toggle: its press is no outside press; its click closes the picker (and does not reopen it).
    fireEvent.mouseDown(screen.getByTestId('toggle'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId('toggle'));
    expect(screen.queryByTestId('media-picker')).toBeNull();
    fireEvent.click(screen.getByTestId('toggle'));
    await new Promise((r) => setTimeout(r, 150));
    fireEvent.mouseDown(screen.getByTestId('media-area'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByTestId('elsewhere'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
