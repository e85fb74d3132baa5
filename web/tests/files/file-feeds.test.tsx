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

describe("the relay's cancel watch", () => {
  let aborted: Promise<string>;
  let finish: () => void;
  beforeEach(() => {
    vi.mocked(listen).mockImplementation(async () => () => undefined);
    vi.mocked(invoke).mockImplementation(async () => null as never);
    useFileUploadStore.setState({ uploads: {}, initialized: false });
    useFileUploadStore.getState().addUpload({
      transferId: 't1',
      conversationId: 'c1',
      receiverId: 'u2',
      filename: 'a.txt',
      fileSize: 3,
      mimeType: 'text/plain',
      file: new File(['abc'], 'a.txt', { type: 'text/plain' }),
    });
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
  const outcome = () => vi.mocked(emit).mock.calls.filter(([name]) => name === 'file-upload-complete').map(([, payload]) => payload);

  it.each([
    { what: 'a cancel made while it was joining', reply: [{ id: 't0', status: 'cancelled' }, { id: 't1', status: 'cancelled' }], stops: true },
    { what: 'a transfer still accepted', reply: [{ id: 't1', status: 'accepted' }], stops: false },
    { what: "another transfer's cancel", reply: [{ id: 't0', status: 'cancelled' }, { id: 't1', status: 'accepted' }], stops: false },
  ])('once joined, it reads the transfer again: $what', async ({ reply, stops }) => {
    const run = startUpload('t1');
    await waitFor(() => expect(uploadForm).toHaveBeenCalled());
    const watch = feed('file-upload-t1');
    vi.mocked(apiGet).mockResolvedValue({ success: true, data: { transferRequests: reply } });
    watch.onJoined();
    await waitFor(() => expect(apiGet).toHaveBeenCalledWith('/api/files/conversation/c1/transfers'));
    if (stops) {
      await aborted;
    } else {
      await new Promise((r) => setTimeout(r, 20));
      finish();
    }
    await run;
    expect(outcome()).toEqual([stops ? { transferId: 't1', success: false, error: 'Upload cancelled' } : { transferId: 't1', success: true }]);
    expect(watch.left).toBe(true);
  });

  it('a cancel delivered by the feed stops the upload', async () => {
    const run = startUpload('t1');
    await waitFor(() => expect(uploadForm).toHaveBeenCalled());
    feed('file-upload-t1').onChange({ eventType: 'UPDATE', new: { id: 't1', status: 'cancelled' }, old: null });
    await run;
    expect(outcome()).toEqual([{ transferId: 't1', success: false, error: 'Upload cancelled' }]);
  });
});
