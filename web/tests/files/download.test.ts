import { fileService, savedName } from '@/features/files/file-service';
import { saveFile } from '@/lib/host/commands';

vi.mock('@/lib/host/commands', () => ({ saveFile: vi.fn(async () => '/home/bob/Downloads/a_b (1).bin') }));
vi.mock('@/lib/upload', () => ({ uploadForm: vi.fn() }));
vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn(), apiPost: vi.fn(), getAuthHeaders: vi.fn(async () => ({})) }));

describe('saving a received file', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('keeps a file received earlier under the same name, with the sender\'s name made safe', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response(new Uint8Array([1, 2, 3]))));
    expect(await fileService.downloadFile({ transferId: 't1', filename: 'a/b.bin' })).toBe('/home/bob/Downloads/a_b (1).bin');
    expect(saveFile).toHaveBeenCalledWith('a_b.bin', new Uint8Array([1, 2, 3]), { keepExisting: true });
  });

  it('a failed download saves nothing', async () => {
    vi.mocked(saveFile).mockClear();
    vi.stubGlobal('fetch', vi.fn(async () => new Response('gone', { status: 404 })));
    await expect(fileService.downloadFile({ transferId: 't1', filename: 'x.bin' })).rejects.toThrow('Failed to download file');
    expect(saveFile).not.toHaveBeenCalled();
  });

  it.each([
    ['/home/bob/Downloads/small (1).bin', 'small (1).bin'],
    ['C:\\Users\\bob\\Downloads\\small.bin', 'small.bin'],
    ['plain.txt', 'plain.txt'],
  ])('the saved name of %s is %s', (path, name) => {
    expect(savedName(path)).toBe(name);
  });
});
