import { apiGet, apiPut } from '@/lib/api-client';
import {
  getProfilePictures,
  mapRealtimeUser,
  removeDisplayPicture,
  setDisplayPicture,
  updateProfile,
  uploadDisplayPicture,
} from '@/features/profile';

vi.mock('@/lib/api-client', () => ({
  apiGet: vi.fn(),
  apiPut: vi.fn(),
  getAuthHeaders: vi.fn(async () => ({ Authorization: 'Bearer t0k' })),
}));
vi.mock('@/lib/backend-client', () => ({ backendClient: {} }));

const fetchMock = vi.fn();

function picture(type: string, size: number, name = 'me.png'): File {
  const file = new File(['x'], name, { type });
  Object.defineProperty(file, 'size', { value: size });
  return file;
}

function reply(status: number, body: string): Response {
  return { ok: status >= 200 && status < 300, status, text: async () => body } as Response;
}

beforeEach(() => {
  vi.clearAllMocks();
  fetchMock.mockReset();
  vi.stubGlobal('fetch', fetchMock);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('REST functions over the envelope', () => {
  it.each([
    ['updateProfile', () => updateProfile({ displayName: 'A' }), 'put', 'Failed to update profile'],
    ['setDisplayPicture', () => setDisplayPicture('/x.png'), 'put', 'Failed to set display picture'],
    ['getProfilePictures', () => getProfilePictures(), 'get', 'Failed to fetch profile pictures'],
  ] as const)('%s: the server error, else its own text; success without data fails too', async (_n, run, verb, fallback) => {
    const fake = verb === 'put' ? vi.mocked(apiPut) : vi.mocked(apiGet);
    fake.mockResolvedValueOnce({ success: false, error: 'Display name too long' });
    await expect(run()).rejects.toThrow('Display name too long');
    fake.mockResolvedValueOnce({ success: false });
    await expect(run()).rejects.toThrow(fallback);
    fake.mockResolvedValueOnce({ success: true });
    await expect(run()).rejects.toThrow(fallback);
    fake.mockResolvedValueOnce({ success: true, data: { ok: 1 } });
    await expect(run()).resolves.toEqual({ ok: 1 });
  });

  it('sends the picture address in its own body', async () => {
    vi.mocked(apiPut).mockResolvedValue({ success: true, data: { user: {} } });
    await setDisplayPicture('/default-profile-pictures/dirt_bike.png');
    expect(apiPut).toHaveBeenCalledWith('/api/users/profile', { displayPictureUrl: '/default-profile-pictures/dirt_bike.png' });
  });
});

describe('uploadDisplayPicture', () => {
  it.each([
    ['a GIF', picture('image/gif', 100), 'Invalid file type. Only JPEG and PNG images are allowed'],
    ['a file without type', picture('', 100), 'Invalid file type. Only JPEG and PNG images are allowed'],
    ['a PNG one byte over 5 MiB', picture('image/png', 5_242_881), 'Image size must be less than 5MB'],
    ['a 6 MiB JPEG', picture('image/jpeg', 6 * 1024 * 1024), 'Image size must be less than 5MB'],
  ])('refuses %s without sending', async (_n, file, text) => {
    await expect(uploadDisplayPicture(file)).rejects.toThrow(text);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it.each([
    ['image/png', 5_242_880],
    ['image/jpeg', 10],
    ['image/jpg', 10],
  ])('posts %s of %i bytes as the one form field "file" with only the auth header', async (type, size) => {
    fetchMock.mockResolvedValue(reply(201, JSON.stringify({ success: true, data: { user: { id: 'u' } } })));
    const file = picture(type, size, 'face.png');
    await expect(uploadDisplayPicture(file)).resolves.toEqual({ user: { id: 'u' } });
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toMatch(/\/api\/users\/display-picture$/);
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ Authorization: 'Bearer t0k' });
    const form = init.body as FormData;
    expect([...form.keys()]).toEqual(['file']);
    expect((form.get('file') as File).name).toBe('face.png');
  });

  it.each([
    ['a refusal with its text', () => reply(413, '{"success":false,"error":"Image size must be less than 5MB"}'), 'Image size must be less than 5MB'],
    ['a refusal without text', () => reply(500, '{}'), 'HTTP error 500'],
    ['a refusal that is not JSON', () => reply(502, '<html>bad gateway</html>'), 'HTTP error 502'],
    ['success without data', () => reply(200, '{"success":true}'), 'Failed to upload display picture'],
    ['an envelope that failed', () => reply(200, '{"success":false,"error":"Nope"}'), 'Nope'],
    ['a 2xx reply that is not JSON', () => reply(200, 'oops'), 'Invalid response from server'],
  ])('fails on %s, logged', async (_n, make, text) => {
    fetchMock.mockResolvedValue(make());
    await expect(uploadDisplayPicture(picture('image/png', 10))).rejects.toThrow(text);
    expect(console.error).toHaveBeenCalledWith('Display picture upload failed:', expect.anything());
  });

  it('passes on a lost connection and turns a thrown non-error into "Network error"', async () => {
    fetchMock.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    await expect(uploadDisplayPicture(picture('image/png', 10))).rejects.toThrow('Failed to fetch');
    fetchMock.mockRejectedValueOnce('boom');
    await expect(uploadDisplayPicture(picture('image/png', 10))).rejects.toThrow('Network error');
  });
});

describe('removeDisplayPicture', () => {
  it('sends DELETE without a body and reads the reply like an upload', async () => {
    fetchMock.mockResolvedValueOnce(reply(200, '{"success":true,"data":{"user":{"id":"u"}}}'));
    await expect(removeDisplayPicture()).resolves.toEqual({ user: { id: 'u' } });
    const init = fetchMock.mock.calls[0]![1];
    expect(init).toEqual({ method: 'DELETE', headers: { Authorization: 'Bearer t0k', 'Content-Type': 'application/json' } });
    fetchMock.mockResolvedValueOnce(reply(200, '{"success":true}'));
    await expect(removeDisplayPicture()).rejects.toThrow('Failed to remove display picture');
    expect(console.error).toHaveBeenCalledWith('Remove display picture failed:', expect.any(Error));
  });
});

describe('mapRealtimeUser', () => {
  it('fills the defaults of a sparse row', () => {
    const before = Date.now();
    const user = mapRealtimeUser({ id: 'u1', email: 'a@b', username: 'al', created_at: '2026-01-02T03:04:05Z' });
    expect(user).toMatchObject({ id: 'u1', displayName: '', personalMessage: '', displayPictureUrl: '', presenceStatus: 'offline' });
    expect(user.createdAt.toISOString()).toBe('2026-01-02T03:04:05.000Z');
    expect(user.lastSeen.getTime()).toBeGreaterThanOrEqual(before);
  });
});
