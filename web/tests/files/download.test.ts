import { fileService, savedName, savedPlace } from '@/features/files/file-service';
import { apiPost } from '@/lib/api-client';
import { saveThroughWebView } from '@/lib/host/downloads';

vi.mock('@/lib/host/downloads', () => ({ saveThroughWebView: vi.fn() }));
vi.mock('@/lib/upload', () => ({ uploadForm: vi.fn() }));
vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn(), apiPost: vi.fn() }));

describe('saving a received file', () => {
  afterEach(() => vi.mocked(saveThroughWebView).mockReset());

  it("asks for a ticket, then has the web view download from the server under the sender's name made safe", async () => {
    vi.mocked(apiPost).mockResolvedValueOnce({ success: true, data: { ticket: 'Tk-_9', expiresIn: 60 } });
    const progress: number[] = [];
    vi.mocked(saveThroughWebView).mockImplementation(async (_url, _name, onProgress) => {
      onProgress?.(0, 0);
      onProgress?.(2, 4);
      onProgress?.(4, 4);
      return '/home/bob/Downloads/a_b (1).bin';
    });
    expect(await fileService.downloadFile({ transferId: 't 1', filename: 'a/b.bin' }, (p) => progress.push(p))).toBe(
      '/home/bob/Downloads/a_b (1).bin',
    );
    expect(apiPost).toHaveBeenCalledWith('/api/files/transfer/t%201/download-ticket', {});
    expect(saveThroughWebView).toHaveBeenCalledWith(
      'http://127.0.0.1:8787/api/files/transfer/t%201/download?ticket=Tk-_9',
      'a_b.bin',
      expect.any(Function),
    );
    expect(progress).toEqual([0, 50, 100]);
  });

  it.each([
    ['the server refuses the ticket', { success: false, error: 'Only the receiver can open this file' }, 'Only the receiver can open this file'],
    ['the server gives no reason', { success: false }, 'Failed to download file'],
    ['the reply holds no ticket', { success: true, data: {} }, 'Failed to download file'],
    ['the ticket is not text', { success: true, data: { ticket: 7 } }, 'Failed to download file'],
  ])('when %s nothing is saved', async (_what, reply, error) => {
    vi.mocked(apiPost).mockResolvedValueOnce(reply);
    await expect(fileService.downloadFile({ transferId: 't1', filename: 'x.bin' })).rejects.toThrow(error);
    expect(saveThroughWebView).not.toHaveBeenCalled();
  });

  it.each([
    ['/home/bob/Downloads/small (1).bin', 'small (1).bin'],
    ['C:\\Users\\bob\\Downloads\\small.bin', 'small.bin'],
    ['plain.txt', 'plain.txt'],
  ])('the saved name of %s is %s', (path, name) => {
    expect(savedName(path)).toBe(name);
  });

  it.each([
    ['/home/bob/Downloads/small (1).bin', { name: 'small (1).bin', folder: 'Downloads' }],
    ['C:\\Users\\bob\\Received\\a.txt', { name: 'a.txt', folder: 'Received' }],
    ['/a.txt', { name: 'a.txt', folder: '/' }],
  ])('%s is saved as %o', (path, place) => {
    expect(savedPlace(path)).toEqual(place);
  });
});
