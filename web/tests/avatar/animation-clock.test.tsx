import { act, render } from '@testing-library/react';
import { AVATAR_COLORS, GeneratedAvatar } from '@/features/avatar';
import { createAnimationClock, frameAt, type ClockEnvironment } from '@/features/avatar/animation-clock';
import { deriveAvatar, facePose, looksDifferent, nextVisibleStep, type FacePose } from '@/features/avatar/avatar-math';

/** A window whose timers, time and visibility the test moves by hand. */
function fakeWindow() {
  // On the clock's grid of steps (a multiple of 16 ms).
  let time = 1024;
  let hidden = false;
  let nextHandle = 1;
  const timers = new Map<number, { at: number; callback: () => void }>();
  const watchers = new Set<() => void>();
  let wakeUps = 0;
  const env: ClockEnvironment = {
    setTimer(callback, ms) {
      timers.set(nextHandle, { at: time + ms, callback });
      return nextHandle++;
    },
    clearTimer: (handle) => void timers.delete(handle),
    now: () => time,
    hidden: () => hidden,
    watchVisibility(onChange) {
      watchers.add(onChange);
      return () => watchers.delete(onChange);
    },
  };
  return {
    env,
    /** Moves the time on by `ms`, running each timer that falls due on the way at its time. */
    advance(ms: number) {
      const end = time + ms;
      for (;;) {
        const first = [...timers.entries()].sort((a, b) => a[1].at - b[1].at)[0];
        if (!first || first[1].at > end) break;
        timers.delete(first[0]);
        time = Math.max(time, first[1].at);
        wakeUps += 1;
        first[1].callback();
      }
      time = end;
    },
    setHidden(value: boolean) {
      hidden = value;
      for (const watcher of [...watchers]) watcher();
    },
    timers: () => timers.size,
    wakeUps: () => wakeUps,
    watchers: () => watchers.size,
  };
}

describe('frameAt', () => {
  it.each([
    [0, 0],
    [15.9, 0],
    [16, 1],
    [16 * 216 + 3, 216],
    // A frame time a moment before the avatar was shown is its first step, not a negative one.
    [-4, 0],
  ])('%s ms after showing is step %s', (elapsed, step) => {
    expect(frameAt(500, 500 + elapsed)).toBe(step);
  });
});

describe('looksDifferent', () => {
  const rest: FacePose = { talking: false, breathingOffset: 0.1, eyeHeight: 2 };
  // One face unit at 0.6875 device pixels: a 22 px avatar (2.5 × 22 / 80).
  const small = 0.6875;
  it.each([
    ['the same face', rest, small, false],
    ['the mouth changing its shape', { ...rest, talking: true }, small, true],
    ['a breath too small to show', { ...rest, breathingOffset: 0.3 }, small, false],
    ['a breath of a quarter pixel', { ...rest, breathingOffset: 0.1 + 0.25 / small }, small, true],
    ['the eyes closing by less than a quarter pixel', { ...rest, eyeHeight: 1.8 }, small, false],
    ['the eyes closing by more', { ...rest, eyeHeight: 1.5 }, small, true],
    ['a breath at a large size', { ...rest, breathingOffset: 0.3 }, 3, true],
    ['any change at an unknown size', { ...rest, breathingOffset: 0.1001 }, 0, true],
  ])('%s', (_, next, unitPx, different) => {
    expect(looksDifferent(rest, next as FacePose, unitPx as number)).toBe(different);
  });

  it('always draws the eyes fully open again after a blink', () => {
    expect(looksDifferent({ ...rest, eyeHeight: 1.9 }, rest, small)).toBe(true);
  });
});

describe('nextVisibleStep', () => {
  const data = deriveAvatar('abc', AVATAR_COLORS);
  it.each([
    ['at an unknown size every step', 0],
    ['at the contact list size', 1],
    ['at the participant panel size', 3],
  ])('%s: the first later step that looks different, and none before it', (_, unitPx) => {
    for (const from of [1, 50, 200, 211, 215]) {
      const shown = facePose(data, from - 1);
      const next = nextVisibleStep(data, shown, from, unitPx);
      expect(next).toBeGreaterThanOrEqual(from);
      expect(looksDifferent(shown, facePose(data, next), unitPx)).toBe(true);
      for (let f = from; f < next; f++) expect(looksDifferent(shown, facePose(data, f), unitPx)).toBe(false);
    }
  });

  it('skips most steps at the contact list size', () => {
    let draws = 0;
    let shown = facePose(data, 0);
    for (let f = nextVisibleStep(data, shown, 1, 1); f < 625; f = nextVisibleStep(data, shown, f + 1, 1)) {
      shown = facePose(data, f);
      draws += 1;
    }
    // Ten seconds of steps (625) need far fewer draws.
    expect(draws).toBeLessThan(200);
  });
});

describe('the shared animation clock', () => {
  /** A subscriber that wants to draw every `every` ms; records the times it drew. */
  const every = (ms: number, seen: number[]) => (now: number) => {
    seen.push(now);
    return now + ms;
  };

  it('wakes only when a subscriber has something to draw, with one timer for all, only while there are any', () => {
    const w = fakeWindow();
    const clock = createAnimationClock(w.env);
    const seenA: number[] = [];
    const seenB: number[] = [];
    const stopA = clock.subscribe(every(96, seenA));
    const stopB = clock.subscribe(every(240, seenB));
    expect(w.timers()).toBe(1);
    w.advance(480);
    expect(seenA).toEqual([1024, 1120, 1216, 1312, 1408, 1504]);
    expect(seenB).toEqual([1024, 1264, 1504]);
    // 1120, 1216, 1264, 1312, 1408 and 1504: no wake-up between the changes.
    expect(w.wakeUps()).toBe(6);
    stopA();
    w.advance(480);
    expect(seenA).toHaveLength(6);
    expect(seenB).toEqual([1024, 1264, 1504, 1744, 1984]);
    stopB();
    expect(clock.running()).toBe(false);
    expect(w.timers()).toBe(0);
    expect(w.watchers()).toBe(0);
  });

  it('draws everything due within one step in one wake-up, late by less than a step, never early', () => {
    const w = fakeWindow();
    const clock = createAnimationClock(w.env);
    const drawn: Record<string, number[]> = {};
    // Each subscriber asks once for a time of its own (as avatars shown at different moments do).
    const once = (name: string, after: number) => (now: number) => {
      (drawn[name] ??= []).push(now);
      return drawn[name].length === 1 ? now + after : null;
    };
    const asked = { a: 5, b: 11, c: 16, d: 20, e: 47 };
    for (const [name, after] of Object.entries(asked)) clock.subscribe(once(name, after));
    w.advance(100);
    expect(drawn).toEqual({ a: [1024, 1040], b: [1024, 1040], c: [1024, 1040], d: [1024, 1056], e: [1024, 1072] });
    for (const [name, after] of Object.entries(asked)) {
      const late = drawn[name]![1]! - (1024 + after);
      expect(late).toBeGreaterThanOrEqual(0);
      expect(late).toBeLessThan(16);
    }
    // 1040, 1056 and 1072: one wake-up for a, b and c.
    expect(w.wakeUps()).toBe(3);
  });

  it('sets no timer for a subscriber with nothing more to draw', () => {
    const w = fakeWindow();
    const clock = createAnimationClock(w.env);
    const seen: number[] = [];
    clock.subscribe((now) => (seen.push(now), null));
    expect(clock.running()).toBe(false);
    w.advance(1000);
    expect(seen).toEqual([1024]);
  });

  it('pauses while the window is hidden and draws at once when it is shown again', () => {
    const w = fakeWindow();
    const clock = createAnimationClock(w.env);
    const seen: number[] = [];
    clock.subscribe(every(16, seen));
    w.advance(16);
    w.setHidden(true);
    expect(clock.running()).toBe(false);
    expect(w.timers()).toBe(0);
    w.advance(4992);
    expect(seen).toEqual([1024, 1040]);
    w.setHidden(false);
    // Drawn for the time of showing, before the first painted frame, and the timer runs again.
    expect(seen).toEqual([1024, 1040, 6032]);
    expect(clock.running()).toBe(true);
    w.advance(16);
    expect(seen).toEqual([1024, 1040, 6032, 6048]);
  });

  it('does not draw or set a timer for a subscriber of a hidden window until it is shown', () => {
    const w = fakeWindow();
    w.setHidden(true);
    const clock = createAnimationClock(w.env);
    const seen: number[] = [];
    clock.subscribe(every(16, seen));
    expect(w.timers()).toBe(0);
    expect(seen).toEqual([]);
    w.setHidden(false);
    expect(seen).toEqual([1024]);
    expect(w.timers()).toBe(1);
  });

  it('keeps drawing the others when one subscriber throws', () => {
    const w = fakeWindow();
    const clock = createAnimationClock(w.env);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: number[] = [];
    clock.subscribe(() => {
      throw new Error('broken');
    });
    clock.subscribe(every(16, seen));
    w.advance(32);
    expect(seen).toEqual([1024, 1040, 1056]);
    expect(error).toHaveBeenCalledWith('Failed to draw an animation frame:', expect.any(Error));
    error.mockRestore();
  });
});

describe('GeneratedAvatar on the shared clock', () => {
  const setVisibility = (state: 'visible' | 'hidden') => {
    Object.defineProperty(document, 'visibilityState', { value: state, configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  };
  afterEach(() => {
    setVisibility('visible');
    vi.useRealTimers();
  });

  const face = (container: HTMLElement) => {
    const g = container.querySelector('[data-part="face"]') as SVGGElement;
    const [mouth, left, right] = Array.from(g.children);
    return {
      frame: Number(g.dataset.frame),
      eyes: [left!.getAttribute('height'), right!.getAttribute('height')],
      mouth: { d: mouth!.getAttribute('d'), fill: mouth!.getAttribute('fill'), stroke: mouth!.getAttribute('stroke') },
    };
  };

  /** The face facePose gives for step f, as the elements would hold it. */
  const expected = (f: number) => {
    const data = deriveAvatar('abc', AVATAR_COLORS);
    const pose = facePose(data, f);
    const y = 19 + data.mouthSpread + pose.breathingOffset;
    return {
      frame: f,
      eyes: [String(pose.eyeHeight), String(pose.eyeHeight)],
      mouth: pose.talking
        ? { d: `M15 ${y}c2 1 4 1 6 0`, fill: 'none', stroke: data.faceColor }
        : { d: `M13,${y} a1,0.75 0 0,0 10,0`, fill: data.faceColor, stroke: null },
    };
  };

  it('draws the step of the time shown, without React renders, and holds still while hidden', () => {
    vi.useFakeTimers();
    let renders = 0;
    const Counted = () => {
      renders += 1;
      return <GeneratedAvatar name="abc" colors={AVATAR_COLORS} />;
    };
    const { container, unmount } = render(<Counted />);
    expect(face(container)).toEqual(expected(0));
    act(() => vi.advanceTimersByTime(16 * 21 + 5));
    expect(face(container)).toEqual(expected(21));
    expect(renders).toBe(1);

    act(() => setVisibility('hidden'));
    const observer = new MutationObserver(() => {});
    observer.observe(container, { attributes: true, subtree: true });
    act(() => vi.advanceTimersByTime(16 * 200));
    expect(observer.takeRecords()).toHaveLength(0);
    expect(face(container).frame).toBe(21);
    expect(vi.getTimerCount()).toBe(0);

    // Shown again, the picture is the one of the time now, not of where it stopped.
    act(() => setVisibility('visible'));
    expect(face(container)).toEqual(expected(221));
    expect(observer.takeRecords().length).toBeGreaterThan(0);
    observer.disconnect();
    act(() => vi.advanceTimersByTime(16 * 2));
    expect(face(container)).toEqual(expected(223));
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('keeps its own start across a change of name', () => {
    vi.useFakeTimers();
    const { container, rerender } = render(<GeneratedAvatar name="abc" colors={AVATAR_COLORS} />);
    act(() => vi.advanceTimersByTime(16 * 10));
    rerender(<GeneratedAvatar name="xyz" colors={AVATAR_COLORS} />);
    expect(face(container).frame).toBe(10);
  });
});
