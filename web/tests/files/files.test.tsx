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
  MISSING_FILE,
} from '@/features/files';
import { HAND_OVER_REFUSED, HAND_OVER_WAIT_MS, claimHandedOver, handOverFile, receiveHandedOverFiles } from '@/features/files/hand-over';
import { apiPost } from '@/lib/api-client';

vi.mock('@/lib/host/core', () => ({ invoke: vi.fn() }));
vi.mock('@/lib/auth-hooks', () => ({ useCurrentUser: () => ({ data: null }) }));
vi.mock('@/lib/host/event', () => ({ emit: vi.fn(async () => undefined), listen: vi.fn(async () => () => undefined) }));
vi.mock('@/lib/host/commands', () => ({ saveFile: vi.fn() }));
vi.mock('@/lib/upload', () => ({ uploadForm: vi.fn() }));
vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn(), apiPost: vi.fn(), getAuthHeaders: vi.fn(async () => ({})) }));
vi.mock('@/lib/query-client', () => ({ queryClient: { invalidateQueries: vi.fn() } }));
vi.mock('@/features/messages', () => ({
  messageKeys: { all: ['messages'], conversation: (id: string) => ['messages', 'conversation', id] },
}));
vi.mock('@/lib/change-feed', () => ({ joinChangeFeed: vi.fn(() => () => undefined) }));

// The web view's channel between pages of one origin, within this one page: a message reaches every other open
// channel of its name, later, as the same object (the engine clones a file as a reference to the same bytes).
class PageChannel {
  static open = new Set<PageChannel>();
  onmessage: ((event: MessageEvent) => void) | null = null;
  constructor(readonly name: string) {
    PageChannel.open.add(this);
  }
  postMessage(data: unknown) {
    for (const other of PageChannel.open) {
      if (other !== this && other.name === this.name) setTimeout(() => other.onmessage?.({ data } as MessageEvent), 0);
    }
  }
  close() {
    PageChannel.open.delete(this);
  }
}
vi.stubGlobal('BroadcastChannel', PageChannel);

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

  it('hands the file itself to the main window, then announces its handle with the offer; no byte crosses the host', async () => {
    const stopTaking = receiveHandedOverFiles();
    vi.mocked(apiPost).mockResolvedValue({ success: true, data: { transferRequest: { id: 't1' }, message: { conversationId: 'c1' } } });
    const bytes = new Uint8Array(4096).map((_, i) => i % 251);
    const file = new File([bytes], 'big.bin');
    await offerFile(file, target);
    expect(host).not.toHaveBeenCalled();
    expect(apiPost).toHaveBeenCalledWith('/api/files/initiate', {
      conversationId: 'c1',
      receiverId: 'u2',
      filename: 'big.bin',
      fileSize: 4096,
      mimeType: 'application/octet-stream',
    });
    const announced = emitted.mock.calls.find(([name]) => name === 'file-transfer-initiated')?.[1] as { transferId: string; fileHandle: string };
    expect(announced).toMatchObject({ transferId: 't1', fileHandle: expect.any(String) });
    expect(JSON.stringify(emitted.mock.calls)).not.toContain('fileData');
    // The main window holds the file's bytes under its name, once.
    const held = claimHandedOver(announced.fileHandle)!;
    expect({ name: held.name, size: held.size }).toEqual({ name: 'big.bin', size: bytes.length });
    expect(Buffer.from(await held.arrayBuffer()).equals(Buffer.from(bytes))).toBe(true);
    expect(claimHandedOver(announced.fileHandle)).toBeUndefined();
    stopTaking();
  });

  it.each([
    { name: 'a.txt', reply: { success: false, error: 'This conversation is blocked' }, shown: 'This conversation is blocked' },
    // A name Linux allows and the server does not take.
    { name: 'back\\slash.txt', reply: { success: false, error: 'filename is not a valid file name' }, shown: 'filename is not a valid file name' },
    { name: 'b.txt', reply: { success: false }, shown: 'Failed to initiate file transfer' },
  ])('an offer of $name that the server refuses shows why, lets the main window drop the file and announces nothing', async ({ name, reply, shown }) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const stopTaking = receiveHandedOverFiles();
    const handles: string[] = [];
    const watch = new BroadcastChannel('velmor-file-hand-over');
    watch.onmessage = (e) => handles.push((e.data as { handle: string }).handle);
    vi.mocked(apiPost).mockResolvedValue(reply);
    await offerFile(new File(['abc'], name, { type: 'text/plain' }), target);
    expect(emitted).not.toHaveBeenCalled();
    expect(error).toHaveBeenCalledWith('Failed to initiate file transfer:', expect.objectContaining({ message: shown }));
    expect(useFileNoticeStore.getState().notice).toBe(shown);
    await vi.waitFor(() => expect(handles.length).toBe(3)); // the file, its taking, its release
    expect(claimHandedOver(handles[0]!)).toBeUndefined();
    watch.close();
    stopTaking();
    error.mockRestore();
  });

  it.each([
    { what: 'no handle', message: { kind: 'file', bytes: new Blob(['x']), name: 'a.txt' } },
    { what: 'an empty handle', message: { kind: 'file', handle: '', bytes: new Blob(['x']), name: 'a.txt' } },
    { what: 'bytes that are no blob', message: { kind: 'file', handle: 'h', bytes: [1, 2, 3], name: 'a.txt' } },
    { what: 'no name', message: { kind: 'file', handle: 'h', bytes: new Blob(['x']) } },
    { what: 'another kind', message: { kind: 'steal', handle: 'h' } },
    { what: 'no object', message: 'h' },
  ])('the main window takes nothing from a message with $what', async ({ message }) => {
    const stopTaking = receiveHandedOverFiles();
    const answers: unknown[] = [];
    const sender = new BroadcastChannel('velmor-file-hand-over');
    sender.onmessage = (e) => answers.push(e.data);
    sender.postMessage(message);
    await new Promise((r) => setTimeout(r, 10));
    expect(answers).toEqual([]);
    expect(claimHandedOver('h')).toBeUndefined();
    sender.close();
    stopTaking();
  });

  it('without a main window to take the file, the offer is not made and the sender learns why', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const offered = offerFile(new File(['abc'], 'c.txt'), target);
    await vi.advanceTimersByTimeAsync(HAND_OVER_WAIT_MS);
    await offered;
    expect(apiPost).not.toHaveBeenCalled();
    expect(emitted).not.toHaveBeenCalled();
    expect(useFileNoticeStore.getState().notice).toBe(HAND_OVER_REFUSED);
    error.mockRestore();
    vi.useRealTimers();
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
    emitted.mockClear();
    upload.mockReset();
    useFileUploadStore.setState({ uploads: {}, initialized: false });
    stop = useFileUploadStore.getState().initializeMainWindow();
    await vi.waitFor(() => expect(handlers.size).toBe(2));
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
  });

  const chosen = new File(['bytes'], 'a.txt', { type: 'text/plain' });
  // A conversation window hands the file over, then announces the offer.
  const offer = async (transferId = 't1') => {
    const fileHandle = await handOverFile(chosen);
    handlers.get('file-transfer-initiated')!({
      payload: { transferId, conversationId: 'c1', receiverId: 'u2', filename: 'a.txt', fileSize: 5, mimeType: 'text/plain', fileHandle },
    });
  };

  it('installs once while initialized', () => {
    vi.mocked(listen).mockClear();
    const again = useFileUploadStore.getState().initializeMainWindow();
    again();
    expect(listen).not.toHaveBeenCalled();
    expect(useFileUploadStore.getState().initialized).toBe(true);
  });

  it('uploads the handed-over file on start with progress, reports completion and drops the entry 5 s later', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    await offer();
    expect(useFileUploadStore.getState().getUpload('t1')).toMatchObject({ status: 'pending', progress: 0 });
    expect(log).toHaveBeenCalledWith('Main window received file transfer:', 'a.txt');
    let finish!: () => void;
    upload.mockImplementation((_path, form, options) => {
      expect((form as FormData).get('transfer_id')).toBe('t1');
      const sent = (form as FormData).get('file') as File;
      expect({ name: sent.name, type: sent.type, size: sent.size }).toEqual({ name: 'a.txt', type: 'text/plain', size: 5 });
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
    expect(host).not.toHaveBeenCalled();
    expect(useFileUploadStore.getState().getUpload('t1')?.status).toBe('completed');
    await vi.advanceTimersByTimeAsync(COMPLETED_ENTRY_MS);
    expect(useFileUploadStore.getState().getUpload('t1')).toBeUndefined();
    log.mockRestore();
  });

  it('a failed upload keeps its entry and file, so a later start uploads again; an unknown start only logs', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    await offer();
    upload.mockRejectedValueOnce(new Error('Upload failed with status 409'));
    await startUpload('t1');
    expect(emitted).toHaveBeenCalledWith('file-upload-complete', { transferId: 't1', success: false, error: 'Upload failed with status 409' });
    expect(useFileUploadStore.getState().getUpload('t1')).toMatchObject({ status: 'failed', error: 'Upload failed with status 409', file: expect.any(File) });
    upload.mockResolvedValueOnce({});
    await startUpload('t1');
    expect(upload).toHaveBeenCalledTimes(2);
    expect(useFileUploadStore.getState().getUpload('t1')?.status).toBe('completed');
    await startUpload('nope');
    expect(log).toHaveBeenCalledWith('Upload not found for transfer:', 'nope');
    log.mockRestore();
  });

  it('an offer whose file never reached this window fails its upload with why, and uploads nothing', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    handlers.get('file-transfer-initiated')!({
      payload: { transferId: 't2', conversationId: 'c1', receiverId: 'u2', filename: 'a.txt', fileSize: 5, mimeType: 'text/plain', fileHandle: 'gone' },
    });
    await startUpload('t2');
    expect(upload).not.toHaveBeenCalled();
    expect(emitted).toHaveBeenCalledWith('file-upload-complete', { transferId: 't2', success: false, error: MISSING_FILE });
    error.mockRestore();
  });
});
