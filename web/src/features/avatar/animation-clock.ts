import { FRAME_MS } from '@/features/avatar/avatar-math';

/** Called on every display frame with the frame's time (the `performance.now()` time base). */
export type FrameCallback = (now: number) => void;

/** What the clock needs from its window; the real window's by default. */
export interface ClockEnvironment {
  requestFrame(callback: FrameCallback): number;
  cancelFrame(handle: number): void;
  now(): number;
  hidden(): boolean;
  /** Starts watching the window's visibility; answers a function that stops it. */
  watchVisibility(onChange: () => void): () => void;
}

/**
 * One display-frame loop shared by every animation of a window. It runs only while something is
 * subscribed and the window is visible: a hidden or minimised window costs nothing. Back in view,
 * every subscriber draws at once, before the first frame is painted.
 */
export interface AnimationClock {
  subscribe(callback: FrameCallback): () => void;
  /** True while the loop is waiting for its next frame. */
  running(): boolean;
}

export function createAnimationClock(env: ClockEnvironment): AnimationClock {
  const callbacks = new Set<FrameCallback>();
  let handle: number | null = null;
  let unwatch: (() => void) | null = null;

  const drawAll = (now: number) => {
    for (const callback of [...callbacks]) {
      try {
        callback(now);
      } catch (error) {
        console.error('Failed to draw an animation frame:', error);
      }
    }
  };

  const stop = () => {
    if (handle !== null) env.cancelFrame(handle);
    handle = null;
  };

  const tick = (now: number) => {
    handle = null;
    drawAll(now);
    schedule();
  };

  function schedule() {
    if (handle === null && callbacks.size > 0 && !env.hidden()) handle = env.requestFrame(tick);
  }

  const visibilityChanged = () => {
    if (env.hidden()) {
      stop();
    } else if (handle === null) {
      drawAll(env.now());
      schedule();
    }
  };

  return {
    subscribe(callback) {
      callbacks.add(callback);
      unwatch ??= env.watchVisibility(visibilityChanged);
      schedule();
      return () => {
        if (!callbacks.delete(callback) || callbacks.size > 0) return;
        stop();
        unwatch?.();
        unwatch = null;
      };
    },
    running: () => handle !== null,
  };
}

const windowEnvironment: ClockEnvironment = {
  requestFrame: (callback) => requestAnimationFrame(callback),
  cancelFrame: (handle) => cancelAnimationFrame(handle),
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
