/** Side of the avatar's drawing, in SVG units. */
export const SIZE = 80;
const BACKGROUND_ELEMENTS = 3;
/** One animation step, in milliseconds. */
export const FRAME_MS = 16;

/** A 32-bit string hash of the name's UTF-16 units, made non-negative (2147483648 for -2^31). */
export function hashName(name: string): number {
  let h = 0;
  for (let i = 0; i < name.length; i++) {
    h = ((h << 5) - h + name.charCodeAt(i)) | 0;
  }
  return Math.abs(h);
}

/** The k-th decimal digit of x, counted from the units (k = 0). */
export function digit(x: number, k: number): number {
  return Math.floor((x / 10 ** k) % 10);
}

/** x mod range; negated when k is given and the k-th digit of x is even. */
export function unit(x: number, range: number, k?: number): number {
  const value = x % range;
  return k !== undefined && digit(x, k) % 2 === 0 ? -value : value;
}

/** Black or white, whichever stands out against a #RRGGBB colour. */
export function contrastColor(hex: string): string {
  const h = hex.replace(/^#/, '');
  const r = parseInt(h.slice(0, 2), 16);
  const g = parseInt(h.slice(2, 4), 16);
  const b = parseInt(h.slice(4, 6), 16);
  return (r * 299 + g * 587 + b * 114) / 1000 >= 128 ? '#000000' : '#FFFFFF';
}

export interface BackgroundElement {
  color: string;
  translateX: number;
  translateY: number;
  scale: number;
  rotate: number;
}

export interface AvatarData {
  hash: number;
  background: BackgroundElement[];
  wrapperColor: string;
  faceColor: string;
  eyeSpread: number;
  mouthSpread: number;
  faceRotate: number;
  faceTranslateX: number;
  faceTranslateY: number;
  blinkDurationMs: number;
  blinkIntervalMs: number;
  mouthPeriodMs: number;
  breathingAmount: number;
}

/** Everything about the picture that follows from the name and the palette. */
export function deriveAvatar(name: string, colors: readonly string[]): AvatarData {
  const h = hashName(name);
  const n = colors.length;
  const background = Array.from({ length: BACKGROUND_ELEMENTS }, (_, e): BackgroundElement => {
    const m = h * (e + 1);
    return {
      color: colors[(h + e) % n] as string,
      translateX: unit(m, 8, 1),
      translateY: unit(m, 8, 2),
      scale: 1.2 + unit(m, 4) / 10,
      rotate: unit(m, 360, 1),
    };
  });
  const wrapperColor = colors[h % n] as string;
  const p = unit(h, 10, 1);
  const q = unit(h, 10, 2);
  const preTranslateX = p < 5 ? p + SIZE / 9 : p;
  const preTranslateY = q < 5 ? q + SIZE / 9 : q;
  return {
    hash: h,
    background,
    wrapperColor,
    faceColor: contrastColor(wrapperColor),
    eyeSpread: unit(h, 5),
    mouthSpread: unit(h, 3),
    faceRotate: unit(h, 10, 3),
    faceTranslateX: preTranslateX > SIZE / 6 ? preTranslateX / 2 : unit(h, 8, 1),
    faceTranslateY: preTranslateY > SIZE / 6 ? preTranslateY / 2 : unit(h, 7, 2),
    blinkDurationMs: 150 + unit(h, 100),
    blinkIntervalMs: 3000 + unit(h, 2000),
    mouthPeriodMs: 1000 + unit(h, 500),
    breathingAmount: 0.3 + unit(h, 0.2),
  };
}

export interface FacePose {
  talking: boolean;
  /** Added to the mouth's height. */
  breathingOffset: number;
  /** 2 when open, down to 0 in the middle of a blink. */
  eyeHeight: number;
}

/** The face at animation step f (one step every 16 ms). */
export function facePose(data: AvatarData, f: number): FacePose {
  const talking = Math.abs(Math.sin((f * 2 * Math.PI) / (data.mouthPeriodMs / FRAME_MS))) > 0.5;
  const breathingOffset = Math.abs(Math.sin((f * 2 * Math.PI) / 120)) * data.breathingAmount;
  const cycle = Math.ceil((data.blinkIntervalMs + data.blinkDurationMs) / FRAME_MS);
  const open = Math.ceil(data.blinkIntervalMs / FRAME_MS);
  const g = f % cycle;
  const k = Math.max(0, (g - open) / Math.ceil(data.blinkDurationMs / FRAME_MS));
  return { talking, breathingOffset, eyeHeight: 2 * Math.abs(2 * k - 1) };
}

/** The smallest move of the face, in device pixels, that is drawn. */
export const VISIBLE_STEP_PX = 0.25;

/**
 * Whether the face of `next` looks different from the face of `shown` when one face unit covers
 * `unitPx` device pixels: the mouth changed its shape, the eyes opened fully, or the mouth or the eyes
 * moved by at least a quarter of a device pixel. An unknown size (0) counts every change.
 */
export function looksDifferent(shown: FacePose, next: FacePose, unitPx: number): boolean {
  if (shown.talking !== next.talking) return true;
  if (next.eyeHeight !== shown.eyeHeight && (next.eyeHeight === 2 || !(unitPx > 0))) return true;
  if (next.breathingOffset !== shown.breathingOffset && !(unitPx > 0)) return true;
  return (
    Math.abs(next.eyeHeight - shown.eyeHeight) * unitPx >= VISIBLE_STEP_PX ||
    Math.abs(next.breathingOffset - shown.breathingOffset) * unitPx >= VISIBLE_STEP_PX
  );
}

/**
 * The longest run of steps in which a face can look the same: the open eyes between two blinks at the
 * longest interval. Something shows a change within it (the mouth talks every period).
 */
const LONGEST_STILL_STEPS = Math.ceil((3000 + 2000 + 250) / FRAME_MS);

/**
 * The first step from `from` on whose face looks different from `shown` (as `looksDifferent` tells
 * it at `unitPx`); no later than `from` plus the longest still run.
 */
export function nextVisibleStep(data: AvatarData, shown: FacePose, from: number, unitPx: number): number {
  for (let f = from; f < from + LONGEST_STILL_STEPS; f++) {
    if (looksDifferent(shown, facePose(data, f), unitPx)) return f;
  }
  return from + LONGEST_STILL_STEPS;
}
