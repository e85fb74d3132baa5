import { getAuthHeaders } from '@/lib/api-client';
import { streamAiMessage, type AiStreamCallbacks } from '@/features/ai';

vi.mock('@/lib/api-client', () => ({
  apiGet: vi.fn(),
  apiDelete: vi.fn(),
  getAuthHeaders: vi.fn(async () => ({ Authorization: 'Bearer tok' })),
}));
vi.mock('@/lib/backend-client', () => ({ backendClient: {} }));

const fetchMock = vi.fn();
const encoder = new TextEncoder();

const block = (value: unknown) => `data: ${JSON.stringify(value)}\n\n`;
const CONV = block({ type: 'conversation', conversation: { id: 'c1', title: 'Héllo 🌍' } });
const HI = block({ chunk: 'Hé' });
const THERE = block({ chunk: 'llo 🌍' });
const DONE = block({ chunk: '', done: true, message: { id: 'm2' }, userMessage: { id: 'm1' }, conversationId: 'c1', title: 'Hi' });
const FULL = CONV + HI + THERE + DONE;
const HAPPY = ['conversation:c1', 'chunk:Hé', 'chunk:llo 🌍', 'done:c1:Hi'];
const INTERRUPTED = 'error:The connection was lost before the reply was complete';

type Piece = string | Uint8Array | Error;

function streamOf(pieces: Piece[]): ReadableStream<Uint8Array> {
  let index = 0;
  return new ReadableStream<Uint8Array>({
    pull(controller) {
      if (index >= pieces.length) {
        controller.close();
        return;
      }
      const piece = pieces[index++]!;
      if (piece instanceof Error) controller.error(piece);
      else controller.enqueue(typeof piece === 'string' ? encoder.encode(piece) : piece);
    },
  });
}

function okReply(pieces: Piece[]) {
  return { ok: true, status: 200, body: streamOf(pieces), json: async () => ({}) };
}

/** Splits the bytes of a text into pieces of n bytes (cutting through multi-byte characters). */
function bytesOf(text: string, n: number): Uint8Array[] {
  const bytes = encoder.encode(text);
  const out: Uint8Array[] = [];
  for (let i = 0; i < bytes.length; i += n) out.push(bytes.slice(i, i + n));
  return out;
}

async function run(reply: unknown, request: Partial<Parameters<typeof streamAiMessage>[0]> = {}): Promise<string[]> {
  fetchMock.mockResolvedValueOnce(reply);
  const log: string[] = [];
  const callbacks: AiStreamCallbacks = {
    onConversation: (c) => log.push(`conversation:${c.id}`),
    onChunk: (t) => log.push(`chunk:${t}`),
    onComplete: (r) => log.push(`done:${r.conversationId}:${r.title}`),
    onError: (e) => log.push(`error:${e}`),
  };
  await streamAiMessage({ content: 'hi', webSearchEnabled: true, model: 'm', ...request }, callbacks);
  return log;
}

beforeEach(() => {
  fetchMock.mockReset();
  vi.stubGlobal('fetch', fetchMock);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('reading the reply stream', () => {
  it.each<[string, Piece[], string[]]>([
    ['the whole reply in one network chunk', [FULL], HAPPY],
    ['one block per chunk', [CONV, HI, THERE, DONE], HAPPY],
    ['every byte on its own (multi-byte characters cut)', bytesOf(FULL, 1), HAPPY],
    ['chunks of 7 bytes', bytesOf(FULL, 7), HAPPY],
    ['blocks cut right between the two line feeds', [CONV + HI.slice(0, -1), '\n' + THERE + DONE.slice(0, -1), '\n'], HAPPY],
    ['a last block without its blank line', [CONV + HI + THERE + DONE.slice(0, -2)], HAPPY],
    ['a last block with one line feed only', [CONV + HI + THERE + DONE.slice(0, -1)], HAPPY],
    ['comments, other fields and broken JSON skipped', [': keep-alive\n\n' + 'event: ping\n\n' + 'data: {oops\n\n' + 'data: [1]\n\n' + HI + DONE], ['chunk:Hé', 'done:c1:Hi']],
    ['an error block', [HI + block({ error: 'Provider down' })], ['chunk:Hé', 'error:Provider down']],
    ['a block with a chunk and done counts as a chunk', [block({ chunk: 'x', done: true })], ['chunk:x', INTERRUPTED]],
    ['a block with an empty chunk and done completes', [block({ chunk: '', done: true, conversationId: 'c9' })], ['done:c9:undefined']],
    ['nothing after the last block is shown', [DONE + HI + block({ error: 'late' })], ['done:c1:Hi']],
    ['a body that ends before done', [CONV + HI], ['conversation:c1', 'chunk:Hé', INTERRUPTED]],
    ['a last block cut in its JSON', [HI + 'data: {"chunk":"ab'], ['chunk:Hé', INTERRUPTED]],
    ['carriage returns do not end blocks', [HI.replace(/\n/g, '\r\n') + DONE.replace(/\n/g, '\r\n')], [INTERRUPTED]],
    ['a connection dropped mid-way', [CONV, HI, new Error('socket closed')], ['conversation:c1', 'chunk:Hé', INTERRUPTED]],
    ['a connection dropped after the error block', [block({ error: 'boom' }), new Error('socket closed')], ['error:boom']],
  ])('%s', async (_name, pieces, expected) => {
    expect(await run(okReply(pieces))).toEqual(expected);
  });

  it.each([
    ['a refusal with its text', { ok: false, status: 404, body: null, json: async () => ({ error: 'Conversation not found' }) }, 'Conversation not found'],
    ['a refusal that is not JSON', { ok: false, status: 500, body: null, json: async () => { throw new SyntaxError('x'); } }, 'Failed to send message'],
    ['a reply without body', { ok: true, status: 200, body: null, json: async () => ({}) }, 'No response body'],
  ])('%s ends with an error', async (_n, reply, text) => {
    expect(await run(reply)).toEqual([`error:${text}`]);
  });

  it('a request that cannot be sent ends with an error', async () => {
    fetchMock.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    const onError = vi.fn();
    await streamAiMessage({ content: 'x', webSearchEnabled: true, model: 'm' }, { onError });
    expect(onError).toHaveBeenCalledWith('Could not reach the server');
  });

  it('posts the message with the bearer token; a new conversation sends no id', async () => {
    await run(okReply([DONE]));
    await run(okReply([DONE]), { conversationId: 'c1' });
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toMatch(/\/api\/ai\/messages$/);
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', Authorization: 'Bearer tok' });
    expect(JSON.parse(init.body)).toEqual({ content: 'hi', webSearchEnabled: true, model: 'm' });
    expect(JSON.parse(fetchMock.mock.calls[1]![1].body)).toEqual({ content: 'hi', webSearchEnabled: true, model: 'm', conversationId: 'c1' });
    vi.mocked(getAuthHeaders).mockResolvedValueOnce({});
    await run(okReply([DONE]));
    expect(fetchMock.mock.calls[2]![1].headers).toEqual({ 'Content-Type': 'application/json' });
  });
});
