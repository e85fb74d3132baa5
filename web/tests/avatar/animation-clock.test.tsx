import { act, render } from '@testing-library/react';
import { AVATAR_COLORS, GeneratedAvatar } from '@/features/avatar';
import { createAnimationClock, frameAt, type ClockEnvironment, type FrameCallback } from '@/features/avatar/animation-clock';
import { deriveAvatar, facePose, looksDifferent, type FacePose } from '@/features/avatar/avatar-math';

/** A window whose frames, time and visibility the test moves by hand. */
function fakeWindow() {
  let time = 1000;
  let hidden = false;
  let nextHandle = 1;
  const pending = new Map<number, FrameCallback>();
  const watchers = new Set<() => void>();
  const env: ClockEnvironment = {
    requestFrame(callback) {
      pending.set(nextHandle, callback);
      return nextHandle++;
    },
    cancelFrame: (handle) => void pending.delete(handle),
    now: () => time,
    hidden: () => hidden,
    watchVisibility(onChange) {
      watchers.add(onChange);
      return () => watchers.delete(onChange);
    },
  };
  return {
    env,
    /** Moves the time on by `ms` and runs the frame the display would paint then. */
    frame(ms = 16) {
      time += ms;
      const callbacks = [...pending.values()];
      pending.clear();
      for (const callback of callbacks) callback(time);
    },
    setHidden(value: boolean) {
      hidden = value;
      for (const watcher of [...watchers]) watcher();
    },
    pendingFrames: () => pending.size,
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

describe('the shared animation clock', () => {
  it('runs one frame loop for all subscribers, only while there are any', () => {
    const w = fakeWindow();
    const clock = createAnimationClock(w.env);
    const seenA: number[] = [];
    const seenB: number[] = [];
    const stopA = clock.subscribe((now) => seenA.push(now));
    const stopB = clock.subscribe((now) => seenB.push(now));
    expect(w.pendingFrames()).toBe(1);
    w.frame();
    w.frame();
    expect(seenA).toEqual([1016, 1032]);
    expect(seenB).toEqual([1016, 1032]);
    stopA();
    w.frame();
    expect(seenA).toHaveLength(2);
    expect(seenB).toHaveLength(3);
    stopB();
    expect(clock.running()).toBe(false);
    expect(w.pendingFrames()).toBe(0);
    expect(w.watchers()).toBe(0);
  });

  it('pauses while the window is hidden and draws at once when it is shown again', () => {
    const w = fakeWindow();
    const clock = createAnimationClock(w.env);
    const seen: number[] = [];
    clock.subscribe((now) => seen.push(now));
    w.frame();
    w.setHidden(true);
    expect(clock.running()).toBe(false);
    expect(w.pendingFrames()).toBe(0);
    w.frame(5000);
    expect(seen).toEqual([1016]);
    w.setHidden(false);
    // Drawn for the time of showing, before the first painted frame, and the loop runs again.
    expect(seen).toEqual([1016, 6016]);
    expect(clock.running()).toBe(true);
    w.frame();
    expect(seen).toEqual([1016, 6016, 6032]);
  });

  it('does not start a loop for a subscriber of a hidden window until it is shown', () => {
    const w = fakeWindow();
    w.setHidden(true);
    const clock = createAnimationClock(w.env);
    const seen: number[] = [];
    clock.subscribe((now) => seen.push(now));
    expect(w.pendingFrames()).toBe(0);
    w.setHidden(false);
    expect(seen).toEqual([1000]);
    expect(w.pendingFrames()).toBe(1);
  });

  it('keeps drawing the others when one subscriber throws', () => {
    const w = fakeWindow();
    const clock = createAnimationClock(w.env);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: number[] = [];
    clock.subscribe(() => {
      throw new Error('broken');
    });
    clock.subscribe((now) => seen.push(now));
    w.frame();
    w.frame();
    expect(seen).toEqual([1016, 1032]);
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
