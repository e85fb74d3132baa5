import { getCurrentWindow, type PhysicalPosition } from '@/lib/host/window';

export const SHAKE_AMPLITUDE = 10;
export const SHAKE_DURATION_MS = 500;
export const SHAKE_STEP_MS = 50;
const SHAKE_MOVES = SHAKE_DURATION_MS / SHAKE_STEP_MS;

/** The window operations a shake needs (the current window's, in physical pixels). */
export interface ShakeTarget {
  outerPosition(): Promise<PhysicalPosition>;
  setPosition(position: PhysicalPosition): Promise<void>;
}

/** One offset from -amplitude (included) to amplitude (excluded). */
function offset(random: () => number): number {
  return (random() - 0.5) * 2 * SHAKE_AMPLITUDE;
}

/**
 * Shakes the window: ten moves 50 ms apart, each measured from the starting point, and back at the start on
 * the eleventh tick. Resolves when the window is back (or when its position cannot be read).
 */
export async function shakeWindow(target: ShakeTarget = getCurrentWindow(), random: () => number = Math.random): Promise<void> {
  let start: PhysicalPosition;
  try {
    start = await target.outerPosition();
  } catch (error) {
    console.error('Failed to shake window:', error);
    return;
  }
  const move = (position: PhysicalPosition) =>
    target.setPosition(position).catch((error: unknown) => console.error('Failed to shake window:', error));
  await new Promise<void>((resolve) => {
    let moves = 0;
    const timer = setInterval(() => {
      if (moves >= SHAKE_MOVES) {
        clearInterval(timer);
        void move({ x: start.x, y: start.y });
        resolve();
        return;
      }
      // A tick does not wait for the previous move.
      void move({ x: Math.round(start.x + offset(random)), y: Math.round(start.y + offset(random)) });
      moves += 1;
    }, SHAKE_STEP_MS);
  });
}

let shaking: Promise<void> | null = null;

/**
 * Shakes the window unless it is shaking already: a nudge that arrives during a shake starts no second one.
 * (A second shake would also read its start mid-move and leave the window off its place.)
 */
export function shakeWindowOnce(target?: ShakeTarget, random?: () => number): Promise<void> {
  if (shaking) return shaking;
  const shake = shakeWindow(target, random).finally(() => {
    if (shaking === shake) shaking = null;
  });
  shaking = shake;
  return shake;
}
