import { fileService, savedName, savedPlace } from '@/features/files/file-service';
import { saveThroughWebView } from '@/lib/host/downloads';

vi.mock('@/lib/host/downloads', () => ({ saveThroughWebView: vi.fn() }));
vi.mock('@/lib/upload', () => ({ uploadForm: vi.fn() }));
vi.mock('@/lib/api-client', () => ({
  apiGet: vi.fn(),
  apiPost: vi.fn(),
  getAuthHeaders: vi.fn(async () => ({ Authorization: 'Bearer tok' })),
}));

describe('saving a received file', () => {
  // The download route answers with `body` and `status`; XMLHttpRequest reports progress and a blob.
  function serve(status: number, body: Uint8Array<ArrayBuffer>) {
    const requests: { url: string; headers: Record<string, string> }[] = [];
    class Xhr {
      status = 0;
      response: Blob | null = null;
      responseType = '';
      onprogress: ((e: { lengthComputable: boolean; loaded: number; total: number }) => void) | null = null;
      onload: (() => void) | null = null;
      onerror: (() => void) | null = null;
      onabort: (() => void) | null = null;
      private request = { url: '', headers: {} as Record<string, string> };
      open(_method: string, url: string) {
        this.request.url = url;
      }
      setRequestHeader(name: string, value: string) {
        this.request.headers[name] = value;
      }
      send() {
        requests.push(this.request);
        setTimeout(() => {
          this.onprogress?.({ lengthComputable: true, loaded: body.length, total: body.length });
          this.status = status;
          this.response = new Blob([body]);
          this.onload?.();
        }, 0);
      }
    }
    vi.stubGlobal('XMLHttpRequest', Xhr);
    return requests;
  }
  afterEach(() => vi.unstubAllGlobals());

  it("takes the bytes as binary data and has the web view save them under the sender's name made safe", async () => {
    const requests = serve(200, new Uint8Array([1, 2, 3]));
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: vi.fn(() => 'blob:app://localhost/b1'), revokeObjectURL: vi.fn() }));
    const progress: number[] = [];
    vi.mocked(saveThroughWebView).mockImplementation(async (_url, _name, onProgress) => {
      onProgress?.(3, 3);
      return '/home/bob/Downloads/a_b (1).bin';
    });
    expect(await fileService.downloadFile({ transferId: 't1', filename: 'a/b.bin' }, (p) => progress.push(p))).toBe(
      '/home/bob/Downloads/a_b (1).bin',
    );
    expect(requests).toEqual([{ url: 'http://127.0.0.1:8787/api/files/transfer/t1/download', headers: { Authorization: 'Bearer tok' } }]);
    expect(saveThroughWebView).toHaveBeenCalledWith('blob:app://localhost/b1', 'a_b.bin', expect.any(Function));
    expect(progress).toEqual([50, 100]);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:app://localhost/b1');
  });

  it('a failed download saves nothing', async () => {
    vi.mocked(saveThroughWebView).mockClear();
    serve(404, new TextEncoder().encode('gone'));
    await expect(fileService.downloadFile({ transferId: 't1', filename: 'x.bin' })).rejects.toThrow('Failed to download file');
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
