import { shakeWindow, shakeWindowOnce, type ShakeTarget } from '@/features/nudges';

describe('shakeWindow', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function target(start = { x: 200, y: 100 }) {
    const moves: { at: number; x: number; y: number }[] = [];
    const t0 = Date.now();
    const win: ShakeTarget = {
      outerPosition: vi.fn(async () => start),
      setPosition: vi.fn(async (p) => {
        moves.push({ at: Date.now() - t0, ...p });
      }),
    };
    return { win, moves };
  }

  it('moves ten times 50 ms apart, each from the start, and is back at the start on the eleventh tick', async () => {
    const { win, moves } = target();
    // Offsets from the extremes of the range: random 0 gives -10, random 0.999 gives +9.98 (rounded 10).
    const draws = [0, 0.999, 0.5, 0.25];
    let i = 0;
    const done = shakeWindow(win, () => draws[i++ % draws.length]!);
    await vi.advanceTimersByTimeAsync(500);
    expect(moves).toHaveLength(10);
    expect(moves.map((m) => m.at)).toEqual([50, 100, 150, 200, 250, 300, 350, 400, 450, 500]);
    expect(moves[0]).toMatchObject({ x: 190, y: 110 });
    expect(moves[1]).toMatchObject({ x: 200, y: 95 });
    for (const m of moves) {
      expect(Math.abs(m.x - 200)).toBeLessThanOrEqual(10);
      expect(Math.abs(m.y - 100)).toBeLessThanOrEqual(10);
    }
    await vi.advanceTimersByTimeAsync(50);
    await done;
    expect(moves).toHaveLength(11);
    expect(moves[10]).toEqual({ at: 550, x: 200, y: 100 });
    await vi.advanceTimersByTimeAsync(500);
    expect(moves).toHaveLength(11);
    expect(win.outerPosition).toHaveBeenCalledTimes(1);
  });

  it('does not wait for a slow move before the next tick', async () => {
    const { win } = target();
    win.setPosition = vi.fn(() => new Promise<void>(() => undefined)); // never settles
    void shakeWindow(win);
    await vi.advanceTimersByTimeAsync(550);
    expect(win.setPosition).toHaveBeenCalledTimes(11);
  });

  it('a position that cannot be read ends the shake without moves', async () => {
    const { win } = target();
    win.outerPosition = vi.fn(async () => Promise.reject(new Error('gone')));
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await shakeWindow(win);
    await vi.advanceTimersByTimeAsync(600);
    expect(win.setPosition).not.toHaveBeenCalled();
    expect(error).toHaveBeenCalledWith('Failed to shake window:', expect.any(Error));
    error.mockRestore();
  });

  it('nudges during a shake start no second shake, and the window ends where it started', async () => {
    // The window really moves: a second shake would read its start in the middle of a move.
    let at = { x: 200, y: 100 };
    const moves: { x: number; y: number }[] = [];
    const win: ShakeTarget = {
      outerPosition: vi.fn(async () => at),
      setPosition: vi.fn(async (p) => {
        at = p;
        moves.push(p);
      }),
    };
    const first = shakeWindowOnce(win, () => 0.9);
    for (let i = 0; i < 100; i += 1) {
      await vi.advanceTimersByTimeAsync(5);
      void shakeWindowOnce(win, () => 0.9);
    }
    await vi.advanceTimersByTimeAsync(600);
    await first;
    expect(win.outerPosition).toHaveBeenCalledTimes(1);
    expect(moves).toHaveLength(11);
    expect(at).toEqual({ x: 200, y: 100 });
    // Once back, the next nudge shakes again.
    const again = shakeWindowOnce(win, () => 0.9);
    await vi.advanceTimersByTimeAsync(600);
    await again;
    expect(moves).toHaveLength(22);
    expect(at).toEqual({ x: 200, y: 100 });
  });
});
