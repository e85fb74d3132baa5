import { FRAME_MS } from '@/features/avatar/avatar-math';

/**
 * Called with the time now (the `performance.now()` time base); answers the time at which it next has
 * something to draw, or null when it has nothing more to draw.
 */
export type DrawCallback = (now: number) => number | null;

/** What the clock needs from its window; the real window's by default. */
export interface ClockEnvironment {
  setTimer(callback: () => void, ms: number): number;
  clearTimer(handle: number): void;
  now(): number;
  hidden(): boolean;
  /** Starts watching the window's visibility; answers a function that stops it. */
  watchVisibility(onChange: () => void): () => void;
}

/**
 * One timer shared by every animation of a window. It wakes only when a subscriber has something to
 * draw (each says when), never on the display's frames: a picture that looks the same for a while costs
 * nothing meanwhile, and the window is repainted only for a change. Its wake-ups fall on one grid of
 * animation steps (`FRAME_MS` on the page's clock), the first grid time at or after the earliest time a
 * subscriber asked for: everything due within one step is drawn in the same wake-up and the window paints
 * one frame for it, instead of one frame per subscriber (each avatar counts its steps from its own start).
 * A draw is late by less than a step, never early. Nothing runs while no one is subscribed or the window
 * is hidden; back in view, every subscriber draws at once, before the first frame is painted.
 */
export interface AnimationClock {
  subscribe(callback: DrawCallback): () => void;
  /** True while the timer is set. */
  running(): boolean;
}

export function createAnimationClock(env: ClockEnvironment): AnimationClock {
  /** Each subscriber's next time to draw. */
  const due = new Map<DrawCallback, number | null>();
  let handle: number | null = null;
  let unwatch: (() => void) | null = null;

  const draw = (callback: DrawCallback, now: number) => {
    let next: number | null = null;
    try {
      next = callback(now);
    } catch (error) {
      console.error('Failed to draw an animation frame:', error);
    }
    if (due.has(callback)) due.set(callback, next);
  };

  const stop = () => {
    if (handle !== null) env.clearTimer(handle);
    handle = null;
  };

  function schedule() {
    stop();
    if (env.hidden()) return;
    let next = Infinity;
    for (const at of due.values()) if (at !== null && at < next) next = at;
    if (next !== Infinity) handle = env.setTimer(tick, Math.max(0, Math.ceil(next / FRAME_MS) * FRAME_MS - env.now()));
  }

  function tick() {
    handle = null;
    const now = env.now();
    for (const [callback, at] of [...due]) if (at !== null && at <= now && due.has(callback)) draw(callback, now);
    schedule();
  }

  const visibilityChanged = () => {
    if (env.hidden()) {
      stop();
      return;
    }
    const now = env.now();
    for (const callback of [...due.keys()]) draw(callback, now);
    schedule();
  };

  return {
    subscribe(callback) {
      due.set(callback, null);
      unwatch ??= env.watchVisibility(visibilityChanged);
      if (!env.hidden()) draw(callback, env.now());
      schedule();
      return () => {
        if (!due.delete(callback)) return;
        if (due.size > 0) {
          schedule();
          return;
        }
        stop();
        unwatch?.();
        unwatch = null;
      };
    },
    running: () => handle !== null,
  };
}

const windowEnvironment: ClockEnvironment = {
  setTimer: (callback, ms) => window.setTimeout(callback, ms),
  clearTimer: (handle) => window.clearTimeout(handle),
  now: () => performance.now(),
  hidden: () => document.visibilityState === 'hidden',
  watchVisibility(onChange) {
    document.addEventListener('visibilitychange', onChange);
    return () => document.removeEventListener('visibilitychange', onChange);
  },
};

/** The window's one clock for its generated avatars. */
export const avatarClock = createAnimationClock(windowEnvironment);

/** The animation step at time `now` of an avatar shown at `shownAt`: one step every 16 ms. */
export function frameAt(shownAt: number, now: number): number {
  return Math.max(0, Math.floor((now - shownAt) / FRAME_MS));
}
