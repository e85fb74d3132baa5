import { backendClient } from '@/lib/backend-client';
import { forgetSessionRead, readSession, sessionAnnounced } from '@/lib/session-read';

// The hosted client's session reads, answered one by one when the test says so, in the order they were asked.
const reads = vi.hoisted(() => ({
  pending: [] as Array<(token: string | null, expiresAt?: number) => void>,
  started: Promise.resolve() as Promise<unknown>,
}));
vi.mock('@/lib/backend-client', () => ({
  backendClient: {
    auth: {
      // The client's start (the recovery of its stored session).
      initialize: vi.fn(() => reads.started),
      getSession: vi.fn(
        () =>
          new Promise((resolve) =>
            reads.pending.push((token, expiresAt) =>
              resolve({ data: { session: token ? { access_token: token, expires_at: expiresAt } : null }, error: null }),
            ),
          ),
      ),
    },
  },
}));

const answerNext = (token: string | null, expiresAt?: number) => reads.pending.shift()!(token, expiresAt);
// The reads go to the client once its start is over, a few microtasks after they were asked for.
const asked = (times: number) => vi.waitFor(() => expect(backendClient.auth.getSession).toHaveBeenCalledTimes(times));
const tokenOf = (read: Promise<{ access_token: string } | null>) => read.then((s) => s?.access_token ?? null);

beforeEach(() => {
  forgetSessionRead();
  sessionAnnounced('SIGNED_OUT', null);
  reads.pending = [];
  reads.started = Promise.resolve();
  vi.mocked(backendClient.auth.getSession).mockClear();
});

describe('readSession', () => {
  it('a session with time to live is used again without a read, until it nears its end or the page changes it', async () => {
    const now = Date.now();
    const first = tokenOf(readSession());
    await asked(1);
    answerNext('t1', Math.floor(now / 1000) + 3600);
    expect(await first).toBe('t1');
    expect(await tokenOf(readSession())).toBe('t1');
    await asked(1);
    // This page changes its session (a sign-in, a sign-out): the next request reads again.
    forgetSessionRead();
    const afterChange = tokenOf(readSession());
    await asked(2);
    answerNext('t2', Math.floor(now / 1000) + 60); // a minute to live: too little to keep
    expect(await afterChange).toBe('t2');
    const nearEnd = tokenOf(readSession());
    await asked(3);
    answerNext('t3', Math.floor(now / 1000) + 3600);
    expect(await nearEnd).toBe('t3');
    forgetSessionRead();
    const afterForget = tokenOf(readSession());
    await asked(4);
    answerNext('t4');
    expect(await afterForget).toBe('t4');
  });

  it('answers the reads asked while one is under way with its answer, and reads again afterwards', async () => {
    const first = tokenOf(readSession());
    const second = tokenOf(readSession());
    await asked(1);
    answerNext('t1');
    expect(await Promise.all([first, second])).toEqual(['t1', 't1']);

    const later = tokenOf(readSession());
    await asked(2);
    answerNext('t2');
    expect(await later).toBe('t2');
  });

  it('a read asked after a session change began waits for a read of its own', async () => {
    const before = tokenOf(readSession());
    forgetSessionRead(); // e.g. a sign-in hands its tokens over now
    const after = tokenOf(readSession());
    await asked(2);
    answerNext(null); // the read that was queued before the hand-over
    answerNext('new'); // the client answers this one after installing the session
    expect(await before).toBeNull();
    expect(await after).toBe('new');
    // The first read ending does not drop the second one, which others still share.
    const joined = tokenOf(readSession());
    await asked(3);
    answerNext('newer');
    expect(await joined).toBe('newer');
  });

  it('a failed read fails everyone who shared it, and the next read starts afresh', async () => {
    vi.mocked(backendClient.auth.getSession).mockRejectedValueOnce(new Error('storage broken'));
    const a = readSession();
    const b = readSession();
    await expect(a).rejects.toThrow('storage broken');
    await expect(b).rejects.toThrow('storage broken');
    const c = tokenOf(readSession());
    await asked(2);
    answerNext('t3');
    expect(await c).toBe('t3');
  });
});

describe('the sessions the client announces', () => {
  const session = (token: string, ttlSeconds = 3600) =>
    ({ access_token: token, expires_at: Math.floor(Date.now() / 1000) + ttlSeconds }) as never;

  it('a read asked while the client starts takes the session its start recovered, without a read of its own', async () => {
    let started!: () => void;
    reads.started = new Promise<void>((resolve) => (started = resolve));
    const early = tokenOf(readSession());
    sessionAnnounced('SIGNED_IN', session('stored'));
    started();
    expect(await early).toBe('stored');
    expect(await tokenOf(readSession())).toBe('stored');
    expect(backendClient.auth.getSession).not.toHaveBeenCalled();
  });

  it('a start that found no session leaves the read to the client', async () => {
    const read = tokenOf(readSession());
    await asked(1);
    answerNext(null);
    expect(await read).toBeNull();
  });

  // Each case: what this page did, what the client announced then, and whether a request reads the session
  // (null) or takes the announced token.
  it.each<[string, boolean, Array<[Parameters<typeof sessionAnnounced>[0], string | null]>, string | null]>([
    ['a refresh', false, [['TOKEN_REFRESHED', 'refreshed']], 'refreshed'],
    ['a new listener told the session', false, [['INITIAL_SESSION', 'listener']], null],
    ['a refresh told while this page changes its session', true, [['TOKEN_REFRESHED', 'old']], null],
    ['the outcome of the change', true, [['TOKEN_REFRESHED', 'old'], ['SIGNED_IN', 'installed']], 'installed'],
    ['a refresh after the change told its outcome', true, [['SIGNED_IN', 'installed'], ['TOKEN_REFRESHED', 'refreshed']], 'refreshed'],
    ['a sign-out', false, [['SIGNED_IN', 'stored'], ['SIGNED_OUT', null]], null],
    ['a session about to expire', false, [['TOKEN_REFRESHED', 'short']], null],
  ])('%s', async (_case, changing, announced, expected) => {
    if (changing) forgetSessionRead();
    for (const [event, token] of announced) sessionAnnounced(event, token ? session(token, token === 'short' ? 60 : 3600) : null);
    const read = tokenOf(readSession());
    if (expected === null) {
      await asked(1);
      answerNext('read');
      expect(await read).toBe('read');
    } else {
      expect(await read).toBe(expected);
      expect(backendClient.auth.getSession).not.toHaveBeenCalled();
    }
  });
});
