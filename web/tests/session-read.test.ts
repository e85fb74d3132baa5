import { backendClient } from '@/lib/backend-client';
import { forgetSessionRead, readSession } from '@/lib/session-read';

// The hosted client's session reads, answered one by one when the test says so, in the order they were asked.
const reads = vi.hoisted(() => ({ pending: [] as Array<(token: string | null, expiresAt?: number) => void> }));
vi.mock('@/lib/backend-client', () => ({
  backendClient: {
    auth: {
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
const tokenOf = (read: Promise<{ access_token: string } | null>) => read.then((s) => s?.access_token ?? null);

beforeEach(() => {
  forgetSessionRead();
  reads.pending = [];
  vi.mocked(backendClient.auth.getSession).mockClear();
});

describe('readSession', () => {
  it('a session with time to live is used again without a read, until it nears its end or the page changes it', async () => {
    const now = Date.now();
    const first = tokenOf(readSession());
    answerNext('t1', Math.floor(now / 1000) + 3600);
    expect(await first).toBe('t1');
    expect(await tokenOf(readSession())).toBe('t1');
    expect(backendClient.auth.getSession).toHaveBeenCalledTimes(1);
    // This page changes its session (a sign-in, a sign-out): the next request reads again.
    forgetSessionRead();
    const afterChange = tokenOf(readSession());
    expect(backendClient.auth.getSession).toHaveBeenCalledTimes(2);
    answerNext('t2', Math.floor(now / 1000) + 60); // a minute to live: too little to keep
    expect(await afterChange).toBe('t2');
    const nearEnd = tokenOf(readSession());
    expect(backendClient.auth.getSession).toHaveBeenCalledTimes(3);
    answerNext('t3', Math.floor(now / 1000) + 3600);
    expect(await nearEnd).toBe('t3');
    forgetSessionRead();
    const afterForget = tokenOf(readSession());
    expect(backendClient.auth.getSession).toHaveBeenCalledTimes(4);
    answerNext('t4');
    expect(await afterForget).toBe('t4');
  });

  it('answers the reads asked while one is under way with its answer, and reads again afterwards', async () => {
    const first = tokenOf(readSession());
    const second = tokenOf(readSession());
    expect(backendClient.auth.getSession).toHaveBeenCalledTimes(1);
    answerNext('t1');
    expect(await Promise.all([first, second])).toEqual(['t1', 't1']);

    const later = tokenOf(readSession());
    expect(backendClient.auth.getSession).toHaveBeenCalledTimes(2);
    answerNext('t2');
    expect(await later).toBe('t2');
  });

  it('a read asked after a session change began waits for a read of its own', async () => {
    const before = tokenOf(readSession());
    forgetSessionRead(); // e.g. a sign-in hands its tokens over now
    const after = tokenOf(readSession());
    expect(backendClient.auth.getSession).toHaveBeenCalledTimes(2);
    answerNext(null); // the read that was queued before the hand-over
    answerNext('new'); // the client answers this one after installing the session
    expect(await before).toBeNull();
    expect(await after).toBe('new');
    // The first read ending does not drop the second one, which others still share.
    const joined = tokenOf(readSession());
    expect(backendClient.auth.getSession).toHaveBeenCalledTimes(3);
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
    answerNext('t3');
    expect(await c).toBe('t3');
  });
});
