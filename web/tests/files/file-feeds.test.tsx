// The feeds a file card and the main window's upload relay depend on fetch what changed while they were
// joining: an acceptance or a cancel made then is never delivered to them.
import { renderHook, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { emit, listen } from '@/lib/host/event';
import { invoke } from '@/lib/host/core';
import { apiGet } from '@/lib/api-client';
import { uploadForm } from '@/lib/upload';
import type { ChangeEvent } from '@/lib/change-feed';
import { startUpload, useFileTransferByMessage, useFileUploadStore } from '@/features/files';

interface Feed {
  name: string;
  bindings: unknown[];
  onChange: (change: ChangeEvent) => void;
  onJoined: () => void;
  left: boolean;
}
const feeds = vi.hoisted(() => [] as Feed[]);
vi.mock('@/lib/change-feed', () => ({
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

describe("a card's transfer record", () => {
  function mount() {
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
    return renderHook(() => useFileTransferByMessage('m1'), { wrapper });
  }

  it('is read again once its feed has joined, so an acceptance made during the join shows', async () => {
    vi.mocked(apiGet).mockResolvedValue(transfer('pending'));
    const { result, unmount } = mount();
    await waitFor(() => expect(result.current.data?.status).toBe('pending'));
    const joined = feed('file-transfer-t1');
    expect(joined.bindings).toEqual([{ event: '*', table: 'file_transfer_requests', filter: 'id=eq.t1' }]);
    expect(apiGet).toHaveBeenCalledWith('/api/files/message/m1/transfer');
    // Accepted while the feed was joining: no change is delivered, the join's fetch finds it.
    vi.mocked(apiGet).mockResolvedValue(transfer('accepted'));
    joined.onJoined();
    await waitFor(() => expect(result.current.data?.status).toBe('accepted'));
    // A change delivered afterwards is read as well.
    vi.mocked(apiGet).mockResolvedValue(transfer('completed'));
    joined.onChange({ eventType: 'UPDATE', new: { id: 't1', status: 'completed' }, old: null });
    await waitFor(() => expect(result.current.data?.status).toBe('completed'));
    unmount();
    expect(joined.left).toBe(true);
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
