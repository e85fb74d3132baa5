// The feeds the file cards and the main window's upload relay depend on fetch what changed while they were
// joining: an acceptance or a cancel made then is never delivered to them.
import { renderHook, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { emit, listen } from '@/lib/host/event';
import { invoke } from '@/lib/host/core';
import { apiGet } from '@/lib/api-client';
import { uploadForm } from '@/lib/upload';
import type { ChangeEvent } from '@/lib/change-feed';
import { startUpload, useConversationTransfers, useFileTransferByMessage, useFileUploadStore } from '@/features/files';

interface Feed {
  name: string;
  bindings: unknown[];
  onChange: (change: ChangeEvent) => void;
  onJoined: (joinedAt?: number) => void;
  left: boolean;
}
const feeds = vi.hoisted(() => [] as Feed[]);
let joins = 0;
vi.mock('@/lib/change-feed', () => ({
  // The window's order of joins and reads, as the real module keeps it; no feed here is waited for.
  nextTick: () => (joins += 1),
  feedsJoined: async () => undefined,
  joinChangeFeed: (name: string, bindings: unknown[], onChange: Feed['onChange'], onJoined: Feed['onJoined']) => {
    const feed: Feed = { name, bindings, onChange, onJoined, left: false };
    feeds.push(feed);
    return () => {
      feed.left = true;
    };
  },
}));
vi.mock('@/lib/host/core', () => ({ invoke: vi.fn() }));
vi.mock('@/lib/host/event', () => ({ emit: vi.fn(async () => undefined), listen: vi.fn(async () => () => undefined) }));
vi.mock('@/lib/host/commands', () => ({ saveFile: vi.fn() }));
vi.mock('@/lib/upload', () => ({ uploadForm: vi.fn() }));
vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn(), apiPost: vi.fn(), getAuthHeaders: vi.fn(async () => ({})) }));
vi.mock('@/lib/auth-hooks', () => ({ useCurrentUser: () => ({ data: null }) }));
vi.mock('@/lib/query-client', () => ({ queryClient: { invalidateQueries: vi.fn() } }));
vi.mock('@/features/messages', () => ({
  messageKeys: { all: ['messages'], conversation: (id: string) => ['messages', 'conversation', id] },
}));

const feed = (name: string) => {
  const found = feeds.filter((f) => f.name === name && !f.left);
  expect(found).toHaveLength(1);
  return found[0]!;
};
const transfer = (status: string) => ({ success: true, data: { transferRequest: { id: 't1', status, filename: 'a.txt' } } });

beforeEach(() => {
  feeds.length = 0;
  vi.mocked(apiGet).mockReset();
  vi.mocked(emit).mockClear();
});

describe("the cards' transfer records", () => {
  function mount() {
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
    const window = renderHook(() => useConversationTransfers('c1'), { wrapper });
    const card = (messageId: string) => renderHook(() => useFileTransferByMessage(messageId, 'c1'), { wrapper });
    return { window, card, joined: feed('file-transfers-c1') };
  }
  const row = (status: string, id = 't1', message = 'm1') =>
    ({ id, message_id: message, conversation_id: 'c1', sender_id: 'u1', receiver_id: 'u2', filename: 'a.txt', file_size: 3, mime_type: 'text/plain', status });

  it('come from the conversation feed: a card drawn for a new offer reads nothing, and follows its changes', async () => {
    const { window, card, joined } = mount();
    expect(joined.bindings).toEqual([{ event: '*', table: 'file_transfer_requests', filter: 'conversation_id=eq.c1' }]);
    joined.onJoined();
    // The offer's row comes before its message's: the card has its record when it is drawn.
    joined.onChange({ eventType: 'INSERT', new: row('pending'), old: null });
    const { result, unmount } = card('m1');
    expect(result.current.data).toMatchObject({ id: 't1', messageId: 'm1', status: 'pending', filename: 'a.txt', fileSize: 3, receiverId: 'u2' });
    joined.onChange({ eventType: 'UPDATE', new: row('accepted'), old: row('pending') });
    await waitFor(() => expect(result.current.data?.status).toBe('accepted'));
    // Rows that name no transfer or message change nothing.
    joined.onChange({ eventType: 'UPDATE', new: { id: 't1', status: 'x' }, old: null });
    expect(result.current.data?.status).toBe('accepted');
    expect(apiGet).not.toHaveBeenCalled();
    unmount();
    window.unmount();
    expect(joined.left).toBe(true);
  });

  it('a card of an older message reads its record once the feed has joined, and a change during that read reads it again', async () => {
    const { card, joined } = mount();
    let answer!: (value: Awaited<ReturnType<typeof apiGet>>) => void;
    vi.mocked(apiGet).mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    const { result } = card('m1');
    joined.onJoined(joins + 1);
    await waitFor(() => expect(apiGet).toHaveBeenCalledWith('/api/files/message/m1/transfer'));
    // Accepted while the read is under way: the read may have seen the older state, so it is read again.
    joined.onChange({ eventType: 'UPDATE', new: row('accepted'), old: row('pending') });
    vi.mocked(apiGet).mockResolvedValue(transfer('accepted'));
    answer(transfer('pending') as never);
    await waitFor(() => expect(result.current.data?.status).toBe('accepted'));
    expect(apiGet).toHaveBeenCalledTimes(2);
  });

  it('a join after a lost connection reads the records again: a change made meanwhile is not delivered', async () => {
    const { card, joined } = mount();
    joined.onJoined();
    joined.onChange({ eventType: 'INSERT', new: row('pending'), old: null });
    const { result } = card('m1');
    vi.mocked(apiGet).mockResolvedValue(transfer('accepted'));
    joined.onJoined(joins + 1);
    await waitFor(() => expect(result.current.data?.status).toBe('accepted'));
  });
});

describe("the relay's watch of its transfer", () => {
  let aborted: Promise<string>;
  let finish: () => void;
  let stop: () => void;
  const handlers = new Map<string, (e: { payload: unknown }) => void>();
  beforeEach(async () => {
    handlers.clear();
    vi.mocked(listen).mockImplementation(async (name: string, handler: (e: never) => void) => {
      handlers.set(name, handler as (e: { payload: unknown }) => void);
      return () => undefined;
    });
    vi.mocked(invoke).mockImplementation(async () => null as never);
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    useFileUploadStore.setState({ uploads: {}, initialized: false });
    stop = useFileUploadStore.getState().initializeMainWindow();
    await waitFor(() => expect(handlers.size).toBe(2));
    // The offer reaches the main window, which follows its transfer from then on; the file itself is put in
    // the entry here (its hand-over between windows is tested with the relay).
    const offer = { transferId: 't1', conversationId: 'c1', receiverId: 'u2', filename: 'a.txt', fileSize: 3, mimeType: 'text/plain' };
    handlers.get('file-transfer-initiated')!({ payload: { ...offer, fileHandle: 'elsewhere' } });
    useFileUploadStore.getState().addUpload({ ...offer, file: new File(['abc'], 'a.txt', { type: 'text/plain' }) });
    vi.mocked(uploadForm).mockReset();
    vi.mocked(uploadForm).mockImplementation(
      (_path, _form, options) =>
        new Promise((resolve, reject) => {
          finish = () => resolve({});
          aborted = new Promise((seen) =>
            options?.signal?.addEventListener('abort', () => {
              seen('aborted');
              reject(new Error('Upload cancelled'));
            }),
          );
        }),
    );
  });
  afterEach(() => {
    stop();
    vi.restoreAllMocks();
  });
  const outcome = () => vi.mocked(emit).mock.calls.filter(([name]) => name === 'file-upload-complete').map(([, payload]) => payload);
  const accepted = { eventType: 'UPDATE', new: { id: 't1', status: 'accepted' }, old: null } as ChangeEvent;

  it('uploads once the transfer is accepted, with no conversation window asking, and only once', async () => {
    const watch = feed('file-upload-t1');
    expect(watch.bindings).toEqual([{ event: 'UPDATE', table: 'file_transfer_requests', filter: 'id=eq.t1' }]);
    watch.onChange(accepted);
    await waitFor(() => expect(uploadForm).toHaveBeenCalledTimes(1));
    watch.onChange(accepted);
    await startUpload('t1');
    finish();
    await waitFor(() => expect(outcome()).toEqual([{ transferId: 't1', success: true }]));
    // The acceptance heard again after the upload (the join's read coming late) starts nothing.
    watch.onChange(accepted);
    await startUpload('t1');
    expect(uploadForm).toHaveBeenCalledTimes(1);
    expect(outcome()).toEqual([{ transferId: 't1', success: true }]);
    watch.onChange({ eventType: 'UPDATE', new: { id: 't1', status: 'completed' }, old: null });
    expect(watch.left).toBe(true);
  });

  it.each([
    { what: 'an acceptance', reply: [{ id: 't1', status: 'accepted' }], uploads: true, kept: true },
    { what: 'a cancel', reply: [{ id: 't0', status: 'accepted' }, { id: 't1', status: 'cancelled' }], uploads: false, kept: false },
    { what: 'a decline', reply: [{ id: 't1', status: 'declined' }], uploads: false, kept: false },
    { what: "another transfer's acceptance", reply: [{ id: 't0', status: 'accepted' }, { id: 't1', status: 'pending' }], uploads: false, kept: true },
  ])('once joined, it reads the transfer again, so that $what made while it was joining counts', async ({ reply, uploads, kept }) => {
    const watch = feed('file-upload-t1');
    vi.mocked(apiGet).mockResolvedValue({ success: true, data: { transferRequests: reply } });
    watch.onJoined();
    await waitFor(() => expect(apiGet).toHaveBeenCalledWith('/api/files/conversation/c1/transfers'));
    if (uploads) await waitFor(() => expect(uploadForm).toHaveBeenCalled());
    // The read's answer has been taken either way once the fetch has settled.
    await new Promise((r) => setTimeout(r, 0));
    expect(uploadForm).toHaveBeenCalledTimes(uploads ? 1 : 0);
    expect(useFileUploadStore.getState().getUpload('t1') !== undefined).toBe(kept);
    expect(watch.left).toBe(!kept);
  });

  it('a cancel delivered by the feed stops the upload', async () => {
    const watch = feed('file-upload-t1');
    watch.onChange(accepted);
    await waitFor(() => expect(uploadForm).toHaveBeenCalled());
    watch.onChange({ eventType: 'UPDATE', new: { id: 't1', status: 'cancelled' }, old: null });
    await aborted;
    await waitFor(() => expect(outcome()).toEqual([{ transferId: 't1', success: false, error: 'Upload cancelled' }]));
    expect(watch.left).toBe(true);
  });
});
