import { invoke } from '@/lib/host/core';
import { emit, listen } from '@/lib/host/event';
import { uploadForm } from '@/lib/upload';
import {
  COMPLETED_ENTRY_MS,
  cardView,
  displayState,
  downloadName,
  formatFileSize,
  getFileIcon,
  offerFile,
  startUpload,
  useFileNoticeStore,
  useFileUploadStore,
  validateFile,
} from '@/features/files';
import { apiPost } from '@/lib/api-client';

vi.mock('@/lib/host/core', () => ({ invoke: vi.fn() }));
vi.mock('@/lib/auth-hooks', () => ({ useCurrentUser: () => ({ data: null }) }));
vi.mock('@/lib/host/event', () => ({ emit: vi.fn(async () => undefined), listen: vi.fn(async () => () => undefined) }));
vi.mock('@/lib/host/commands', () => ({ saveFile: vi.fn() }));
vi.mock('@/lib/upload', () => ({ uploadForm: vi.fn() }));
vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn(), apiPost: vi.fn(), getAuthHeaders: vi.fn(async () => ({})) }));
vi.mock('@/lib/query-client', () => ({ queryClient: { invalidateQueries: vi.fn() } }));
vi.mock('@/features/messages', () => ({
  conversationMessagesKey: (id: string) => ['messages', 'conversation', id],
  messagesKey: ['messages'],
}));
vi.mock('@/lib/change-feed', () => ({ joinChangeFeed: vi.fn(() => () => undefined) }));

const host = vi.mocked(invoke);
const emitted = vi.mocked(emit);
const upload = vi.mocked(uploadForm);

describe('file rules', () => {
  it.each([
    [0, '0 B'],
    [undefined, '0 B'],
    [1023, '1023 B'],
    [1024, '1.00 KB'],
    [1536, '1.50 KB'],
    [1048576, '1.00 MB'],
    [104857600, '100.00 MB'],
  ])('%s bytes is %s', (size, text) => {
    expect(formatFileSize(size)).toBe(text);
  });

  it.each([
    ['image/gif', '/file-icons/gif.png'],
    ['image/png', '/file-icons/image.png'],
    ['audio/wav', '/file-icons/audio.png'],
    ['text/plain', '/file-icons/text.png'],
    ['video/mp4', '/file-icons/file.png'],
    [undefined, '/file-icons/file.png'],
  ])('%s gets %s', (type, icon) => {
    expect(getFileIcon(type)).toBe(icon);
  });

  it.each([
    [104857600, null],
    [104857601, 'File size exceeds maximum allowed size of 100.00 MB'],
    [0, 'File is empty'],
    [1, null],
  ])('a file of %s bytes: %s', (size, refusal) => {
    expect(validateFile({ size })).toBe(refusal);
  });

  it.each([
    ['report.pdf', 'report.pdf'],
    ['../../.bashrc', '.._.._.bashrc'],
    ['a:b\\c', 'a_b_c'],
    ['..', 'download'],
  ])('the download name of %s is %s', (name, safe) => {
    expect(downloadName(name)).toBe(safe);
  });

  it.each([
    { record: undefined, local: 'idle', want: 'pending' },
    { record: { status: 'cancelled' }, local: 'uploading', want: 'cancelled' },
    { record: { status: 'declined' }, local: 'idle', want: 'declined' },
    { record: { status: 'expired' }, local: 'completed', want: 'expired' },
    { record: { status: 'accepted' }, local: 'failed', want: 'failed' },
    { record: { status: 'failed' }, local: 'idle', want: 'failed' },
    { record: { status: 'accepted' }, local: 'completed', want: 'completed' },
    { record: { status: 'completed' }, local: 'idle', want: 'completed' },
    { record: { status: 'accepted' }, local: 'uploading', want: 'uploading' },
    { record: { status: 'accepted' }, local: 'idle', want: 'accepted' },
    { record: { status: 'pending' }, local: 'idle', want: 'pending' },
  ] as const)('display: $record.status with local $local is $want', ({ record, local, want }) => {
    expect(displayState(record, local)).toBe(want);
  });

  it.each([
    { state: 'pending', sender: true, want: { text: 'Waiting for acceptance...', actions: ['Cancel Q'] } },
    { state: 'pending', sender: false, want: { actions: ['Accept W', 'Decline Q'] } },
    { state: 'accepted', sender: true, want: { progress: 'Preparing upload...', actions: ['Cancel Q'] } },
    { state: 'accepted', sender: false, want: { progress: 'Waiting for sender...', actions: ['Cancel Q'] } },
    { state: 'uploading', sender: true, want: { progress: 'Uploading... 42%', actions: ['Cancel Q'] } },
    { state: 'uploading', sender: false, want: { progress: 'Receiving... 42%', actions: ['Cancel Q'] } },
    { state: 'completed', sender: true, want: { text: 'Transfer completed', actions: [] } },
    { state: 'completed', sender: false, want: { actions: ['Open P'] } },
    { state: 'failed', sender: false, want: { text: 'Transfer failed', actions: [] } },
    { state: 'declined', sender: true, want: { text: 'Transfer declined', actions: [] } },
    { state: 'expired', sender: false, want: { text: 'Transfer expired', actions: [] } },
    { state: 'cancelled', sender: true, want: { text: 'Transfer cancelled', actions: [] } },
  ] as const)('card: $state, sender $sender', ({ state, sender, want }) => {
    const view = cardView(state, sender, 42.7);
    expect({
      ...(view.text ? { text: view.text } : {}),
      ...(view.progress ? { progress: view.progress.text } : {}),
      actions: view.actions.map((a) => `${a.label} ${a.shortcut}`),
    }).toEqual(want);
  });
});

describe('offering a file', () => {
  beforeEach(() => {
    host.mockReset();
    emitted.mockClear();
    vi.mocked(apiPost).mockReset();
    useFileNoticeStore.getState().clear();
  });
  const target = { conversationId: 'c1', receiverId: 'u2', currentUserKnown: true };

  it('a refused file only shows its text', async () => {
    await offerFile(new File([], 'empty.txt'), target);
    expect(useFileNoticeStore.getState().notice).toBe('File is empty');
    expect(host).not.toHaveBeenCalled();
    expect(apiPost).not.toHaveBeenCalled();
  });

  it('hands the bytes to the host in chunks for the main window, then announces the handle with the offer', async () => {
    const ids: string[] = [];
    host.mockImplementation(async (command: string, args?: Record<string, unknown>) => {
      if (command === 'plugin:bytes|append') {
        ids.push(String(args?.id));
        return 'up1' as never;
      }
      if (command === 'plugin:bytes|hand_over') return 'handle1' as never;
      return null as never;
    });
    vi.mocked(apiPost).mockResolvedValue({ success: true, data: { transferRequest: { id: 't1' }, message: { conversationId: 'c1' } } });
    const file = new File([new Uint8Array(5 * 1024 * 1024)], 'big.bin');
    await offerFile(file, target);
    expect(ids).toEqual(['', 'up1']); // two chunks of at most 4 MiB, the second appended to the first
    expect(host).toHaveBeenCalledWith('plugin:bytes|hand_over', { id: 'up1', target: 'main' });
    expect(apiPost).toHaveBeenCalledWith('/api/files/initiate', {
      conversationId: 'c1',
      receiverId: 'u2',
      filename: 'big.bin',
      fileSize: 5 * 1024 * 1024,
      mimeType: 'application/octet-stream',
    });
    expect(emitted).toHaveBeenCalledWith('file-transfer-initiated', expect.objectContaining({ transferId: 't1', fileHandle: 'handle1' }));
    expect(JSON.stringify(emitted.mock.calls)).not.toContain('fileData');
  });

  it.each([
    { name: 'a.txt', reply: { success: false, error: 'This conversation is blocked' }, shown: 'This conversation is blocked' },
    // A name Linux allows and the server does not take.
    { name: 'back\\slash.txt', reply: { success: false, error: 'filename is not a valid file name' }, shown: 'filename is not a valid file name' },
    { name: 'b.txt', reply: { success: false }, shown: 'Failed to initiate file transfer' },
  ])('an offer of $name that the server refuses shows why, releases the handed-over bytes and announces nothing', async ({ name, reply, shown }) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    host.mockImplementation(async (command: string) => (command === 'plugin:bytes|hand_over' ? 'h2' : 'u') as never);
    vi.mocked(apiPost).mockResolvedValue(reply);
    await offerFile(new File(['abc'], name, { type: 'text/plain' }), target);
    expect(host).toHaveBeenCalledWith('plugin:bytes|release_handed', { handle: 'h2' });
    expect(emitted).not.toHaveBeenCalled();
    expect(error).toHaveBeenCalledWith('Failed to initiate file transfer:', expect.objectContaining({ message: shown }));
    expect(useFileNoticeStore.getState().notice).toBe(shown);
    error.mockRestore();
  });

  it('bytes the host does not take show why, and no offer is made', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    host.mockImplementation(async (command: string) => {
      // The host's commands fail with a text.
      if (command === 'plugin:bytes|append') throw 'no space left for the file';
      return null as never;
    });
    await offerFile(new File(['abc'], 'c.txt'), target);
    expect(apiPost).not.toHaveBeenCalled();
    expect(useFileNoticeStore.getState().notice).toBe('no space left for the file');
    error.mockRestore();
  });
});

describe('main window upload relay', () => {
  const handlers = new Map<string, (e: { payload: unknown }) => void>();
  let stop: () => void;
  beforeEach(async () => {
    handlers.clear();
    vi.mocked(listen).mockImplementation(async (name: string, handler: (e: never) => void) => {
      handlers.set(name, handler as (e: { payload: unknown }) => void);
      return () => undefined;
    });
    host.mockReset();
    host.mockImplementation(async (command: string) => (command === 'plugin:bytes|read_handed' ? { address: 'app://localhost/__blob/x' } : null) as never);
    emitted.mockClear();
    upload.mockReset();
    useFileUploadStore.setState({ uploads: {}, initialized: false });
    stop = useFileUploadStore.getState().initializeMainWindow();
    await vi.waitFor(() => expect(handlers.size).toBe(2));
    // The host serves the handed-over bytes.
    vi.stubGlobal(
      'XMLHttpRequest',
      class {
        status = 200;
        response = new Blob(['bytes']);
        responseType = '';
        onload?: () => void;
        open() {}
        send() {
          queueMicrotask(() => this.onload?.());
        }
      },
    );
  });
  afterEach(() => {
    stop();
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  const offer = (transferId = 't1') =>
    handlers.get('file-transfer-initiated')!({
      payload: { transferId, conversationId: 'c1', receiverId: 'u2', filename: 'a.txt', fileSize: 5, mimeType: 'text/plain', fileHandle: 'h1' },
    });

  it('installs once while initialized', () => {
    vi.mocked(listen).mockClear();
    const again = useFileUploadStore.getState().initializeMainWindow();
    again();
    expect(listen).not.toHaveBeenCalled();
    expect(useFileUploadStore.getState().initialized).toBe(true);
  });

  it('uploads on start with progress, reports completion, releases the handle and drops the entry 5 s later', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    offer();
    expect(useFileUploadStore.getState().getUpload('t1')).toMatchObject({ status: 'pending', progress: 0 });
    expect(log).toHaveBeenCalledWith('Main window received file transfer:', 'a.txt');
    let finish!: () => void;
    upload.mockImplementation((_path, form, options) => {
      expect((form as FormData).get('transfer_id')).toBe('t1');
      expect(((form as FormData).get('file') as File).name).toBe('a.txt');
      options?.onProgress?.(50);
      return new Promise((resolve) => (finish = () => resolve({})));
    });
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const run = startUpload('t1');
    await vi.waitFor(() => expect(useFileUploadStore.getState().getUpload('t1')?.progress).toBe(50));
    // A second start while it runs is ignored.
    await startUpload('t1');
    expect(upload).toHaveBeenCalledTimes(1);
    finish();
    await run;
    expect(emitted).toHaveBeenCalledWith('file-upload-progress', { transferId: 't1', progress: 50 });
    expect(emitted).toHaveBeenCalledWith('file-upload-complete', { transferId: 't1', success: true });
    expect(host).toHaveBeenCalledWith('plugin:bytes|release_handed', { handle: 'h1' });
    expect(useFileUploadStore.getState().getUpload('t1')?.status).toBe('completed');
    await vi.advanceTimersByTimeAsync(COMPLETED_ENTRY_MS);
    expect(useFileUploadStore.getState().getUpload('t1')).toBeUndefined();
    log.mockRestore();
  });

  it('a failed upload keeps its entry and bytes, so a later start uploads again; an unknown start only logs', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    offer();
    upload.mockRejectedValueOnce(new Error('Upload failed with status 409'));
    await startUpload('t1');
    expect(emitted).toHaveBeenCalledWith('file-upload-complete', { transferId: 't1', success: false, error: 'Upload failed with status 409' });
    expect(useFileUploadStore.getState().getUpload('t1')).toMatchObject({ status: 'failed', error: 'Upload failed with status 409', fileHandle: null });
    upload.mockResolvedValueOnce({});
    await startUpload('t1');
    expect(upload).toHaveBeenCalledTimes(2);
    expect(host.mock.calls.filter((c) => c[0] === 'plugin:bytes|read_handed')).toHaveLength(1);
    await startUpload('nope');
    expect(log).toHaveBeenCalledWith('Upload not found for transfer:', 'nope');
    log.mockRestore();
  });
});
