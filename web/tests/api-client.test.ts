import { apiDelete, apiGet, apiPost, apiPostWhileLeaving, apiRequest, getAuthHeaders } from '@/lib/api-client';
import { API_BASE_URL } from '@/lib/config';
import { connection } from '@/lib/connection-state';

const session = vi.hoisted(() => ({ token: null as string | null }));
vi.mock('@/lib/backend-client', () => ({
  backendClient: {
    auth: {
      initialize: vi.fn(async () => ({ error: null })),
      getSession: vi.fn(async () => ({
        data: { session: session.token ? { access_token: session.token } : null },
        error: null,
      })),
    },
  },
}));

const fetchMock = vi.fn();

function reply(status: number, body: string): Response {
  return new Response(body, { status, headers: { 'Content-Type': 'application/json' } });
}

beforeEach(() => {
  session.token = null;
  fetchMock.mockReset();
  vi.stubGlobal('fetch', fetchMock);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('apiRequest failure texts', () => {
  // The status tells a refusal by the server from a request that got no usable reply.
  it.each<[string, () => Promise<Response> | Response, string, number | undefined]>([
    ['404 whose JSON has no error', () => reply(404, '{"success":false}'), 'HTTP error 404', 404],
    ['409 with the server error', () => reply(409, '{"success":false,"error":"Email already registered"}'), 'Email already registered', 409],
    ['429 with the server error', () => reply(429, '{"success":false,"error":"Too many messages"}'), 'Too many messages', 429],
    ['500 with an HTML page', () => reply(500, '<html><body>Internal error</body></html>'), 'JSON', undefined],
    ['200 with an empty body', () => reply(200, ''), 'JSON', undefined],
    ['no connection', () => Promise.reject(new TypeError('Failed to fetch')), 'Failed to fetch', undefined],
    ['a thrown value that is no error', () => Promise.reject('boom'), 'Network error', undefined],
  ])('%s', async (_name, makeReply, expected, status) => {
    fetchMock.mockImplementation(makeReply);
    const result = await apiRequest('/api/x');
    expect(result.success).toBe(false);
    expect(result.status).toBe(status);
    if (expected === 'JSON') {
      // the parser's own message, never the status text
      expect(result.error).toBeTruthy();
      expect(result.error).not.toMatch(/^HTTP error/);
    } else {
      expect(result.error).toBe(expected);
    }
  });

  it('logs exceptions as "API request failed:"', async () => {
    fetchMock.mockRejectedValue(new TypeError('Failed to fetch'));
    await apiRequest('/api/x');
    expect(console.error).toHaveBeenCalledWith('API request failed:', expect.any(TypeError));
  });

  it('returns a 2xx envelope as the server sent it', async () => {
    fetchMock.mockResolvedValue(reply(200, '{"success":true,"data":{"n":1},"extra":2}'));
    expect(await apiGet('/api/x')).toEqual({ success: true, data: { n: 1 }, extra: 2 });
  });
});

describe('request shape', () => {
  it('GET goes to the base address without body, content type or bearer before sign-in', async () => {
    fetchMock.mockResolvedValue(reply(200, '{"success":true,"data":{}}'));
    await apiGet('/api/auth/me');
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toBe(`${API_BASE_URL}/api/auth/me`);
    expect(init.method).toBe('GET');
    expect(init.body).toBeUndefined();
    expect(init.headers).toEqual({});
    expect(await getAuthHeaders()).toEqual({});
  });

  it('POST sends JSON with its content type and the bearer of the session', async () => {
    session.token = 'tok-1';
    fetchMock.mockResolvedValue(reply(200, '{"success":true,"data":{}}'));
    await apiPost('/api/contacts', { email: 'a@b.c' });
    const [, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(init.method).toBe('POST');
    expect(init.body).toBe('{"email":"a@b.c"}');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', Authorization: 'Bearer tok-1' });
    expect(await getAuthHeaders()).toEqual({ Authorization: 'Bearer tok-1' });
  });

  it('DELETE sends no body', async () => {
    fetchMock.mockResolvedValue(reply(200, '{"success":true,"data":{}}'));
    await apiDelete('/api/contacts/7');
    const [, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(init.method).toBe('DELETE');
    expect(init.body).toBeUndefined();
  });
});

describe('what requests tell about the connection', () => {
  it.each<[string, () => Promise<Response> | Response, 'connected' | 'lost']>([
    ['no connection', () => Promise.reject(new TypeError('Failed to fetch')), 'lost'],
    ['an error status', () => reply(500, '<html></html>'), 'connected'],
    ['a success', () => reply(200, '{"success":true,"data":{}}'), 'connected'],
  ])('%s', async (_name, makeReply, expected) => {
    // a failed request first, so that an answer has something to end
    fetchMock.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    await apiGet('/api/x');
    expect(connection.status()).toBe('lost');
    fetchMock.mockImplementation(makeReply);
    await apiGet('/api/x');
    expect(connection.status()).toBe(expected);
    connection.backendAnswered();
  });
});

describe('apiPostWhileLeaving', () => {
  it('sends at once, kept alive, with the token of the last request, and never throws', async () => {
    session.token = 'tok-1';
    fetchMock.mockResolvedValue(reply(200, '{"success":true,"data":{}}'));
    await apiGet('/api/x');
    fetchMock.mockClear();
    fetchMock.mockRejectedValue(new TypeError('Failed to fetch'));
    expect(() => apiPostWhileLeaving('/api/calls/k1/end')).not.toThrow();
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe(`${API_BASE_URL}/api/calls/k1/end`);
    expect(init).toMatchObject({ method: 'POST', keepalive: true, body: '{}' });
    expect(init.headers).toMatchObject({ Authorization: 'Bearer tok-1', 'Content-Type': 'application/json' });
    await Promise.resolve();
  });
});
