import { useId, useLayoutEffect, useMemo, useRef, type SVGProps } from 'react';
import { avatarClock, frameAt } from '@/features/avatar/animation-clock';
import {
  FRAME_MS,
  SIZE,
  deriveAvatar,
  facePose,
  looksDifferent,
  nextVisibleStep,
  type AvatarData,
  type BackgroundElement,
  type FacePose,
} from '@/features/avatar/avatar-math';

const SHAPE_A = 'M32.414 59.35L50.376 70.5H72.5v-71H33.728L26.5 13.381l19.057 27.08L32.414 59.35z';
const SHAPE_B =
  'M22.216 24L0 46.75l14.108 38.129L78 86l-3.081-59.276-22.378 4.005 12.972 20.186-23.35 27.395L22.215 24z';
const CENTRE = SIZE / 2;

export interface GeneratedAvatarProps extends Omit<SVGProps<SVGSVGElement>, 'name' | 'colors' | 'title'> {
  /** The seed: the same name and palette always give the same picture. */
  name: string;
  /** Non-empty palette of #RRGGBB colours. */
  colors: readonly string[];
  /** Add an SVG title holding the name. */
  title?: boolean;
  /** Fill the whole square instead of a circle. */
  square?: boolean;
  /** Width and height of the SVG; callers usually size it with classes. */
  size?: number | string;
}

/** The face's scale(2.5) inside the picture. */
const FACE_SCALE = 2.5;

/** Writes the face of animation step `frame` into the face group: mouth, left eye, right eye. */
function drawFace(face: SVGGElement, data: AvatarData, pose: FacePose, frame: number) {
  const [mouth, leftEye, rightEye] = Array.from(face.children);
  if (!mouth || !leftEye || !rightEye) return;
  const y = 19 + data.mouthSpread + pose.breathingOffset;
  if (pose.talking) {
    mouth.setAttribute('d', `M15 ${y}c2 1 4 1 6 0`);
    mouth.setAttribute('stroke', data.faceColor);
    mouth.setAttribute('fill', 'none');
    mouth.setAttribute('stroke-linecap', 'round');
  } else {
    mouth.setAttribute('d', `M13,${y} a1,0.75 0 0,0 10,0`);
    mouth.removeAttribute('stroke');
    mouth.setAttribute('fill', data.faceColor);
    mouth.removeAttribute('stroke-linecap');
  }
  leftEye.setAttribute('height', String(pose.eyeHeight));
  rightEye.setAttribute('height', String(pose.eyeHeight));
  face.dataset.frame = String(frame);
}

/**
 * Animates the face from the moment the avatar is first shown: the step is derived from the time
 * (one every 16 ms), and drawn straight into the face's elements, only while the avatar is on screen and
 * its window is visible. No React render per step, and no wake-up for a step that looks the same as the
 * face shown at the avatar's size: the shared clock is told when the next visible change falls, and
 * every painted frame costs the whole window a repaint.
 */
function useAnimatedFace(data: AvatarData) {
  const svgRef = useRef<SVGSVGElement>(null);
  const faceRef = useRef<SVGGElement>(null);
  const shownAt = useRef<number | null>(null);

  useLayoutEffect(() => {
    const svg = svgRef.current;
    const face = faceRef.current;
    if (!svg || !face) return;
    shownAt.current ??= performance.now();
    const start = shownAt.current;
    let drawnFrame = -1;
    let shown: FacePose | null = null;
    const draw = (now: number) => {
      const frame = frameAt(start, now);
      const unitPx = (svg.getBoundingClientRect().width / SIZE) * FACE_SCALE * (window.devicePixelRatio || 1);
      // A time can be a moment before the last draw's: never step back.
      if (frame > drawnFrame) {
        const pose = facePose(data, frame);
        if (!shown || looksDifferent(shown, pose, unitPx)) {
          drawnFrame = frame;
          shown = pose;
          drawFace(face, data, pose, frame);
        }
      }
      return start + nextVisibleStep(data, shown ?? facePose(data, frame), Math.max(frame, drawnFrame) + 1, unitPx) * FRAME_MS;
    };
    draw(performance.now());

    let unsubscribe: (() => void) | null = null;
    const setOnScreen = (onScreen: boolean) => {
      if (onScreen && !unsubscribe) {
        unsubscribe = avatarClock.subscribe(draw);
      } else if (!onScreen && unsubscribe) {
        unsubscribe();
        unsubscribe = null;
      }
    };
    let observer: IntersectionObserver | null = null;
    if (typeof IntersectionObserver === 'undefined') {
      setOnScreen(true);
    } else {
      observer = new IntersectionObserver((entries) => {
        const last = entries[entries.length - 1];
        if (last) setOnScreen(last.isIntersecting);
      });
      observer.observe(svg);
    }
    return () => {
      observer?.disconnect();
      setOnScreen(false);
    };
  }, [data]);

  return { svgRef, faceRef };
}

/** The animated picture of an AI bot, generated from its name: blinks, breathes and talks. */
export function GeneratedAvatar({ name, colors, title = false, square = false, size, ...rest }: GeneratedAvatarProps) {
  const data = useMemo(() => deriveAvatar(name, colors), [name, colors]);
  const { svgRef, faceRef } = useAnimatedFace(data);
  const instance = useId().replace(/[^A-Za-z0-9_-]/g, '');
  const maskId = `mask_${instance}`;
  const filterId = `filter_${instance}`;
  const [bg0, bg1, bg2] = data.background as [BackgroundElement, BackgroundElement, BackgroundElement];

  return (
    <svg
      viewBox={`0 0 ${SIZE} ${SIZE}`}
      fill="none"
      role="img"
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      {...rest}
      ref={svgRef}
    >
      {title && <title>{name}</title>}
      <mask id={maskId} maskUnits="userSpaceOnUse" x={0} y={0} width={SIZE} height={SIZE}>
        <rect width={SIZE} height={SIZE} rx={square ? undefined : SIZE * 2} fill="#FFFFFF" />
      </mask>
      <g mask={`url(#${maskId})`}>
        <rect width={SIZE} height={SIZE} fill={bg0.color} />
        <path
          filter={`url(#${filterId})`}
          d={SHAPE_A}
          fill={bg1.color}
          transform={`translate(${bg1.translateX} ${bg1.translateY}) rotate(${bg1.rotate} ${CENTRE} ${CENTRE}) scale(${bg2.scale})`}
        />
        <path
          filter={`url(#${filterId})`}
          style={{ mixBlendMode: 'overlay' }}
          d={SHAPE_B}
          fill={bg2.color}
          transform={`translate(${bg2.translateX} ${bg2.translateY}) rotate(${bg2.rotate} ${CENTRE} ${CENTRE}) scale(${bg2.scale})`}
        />
        <g
          ref={faceRef}
          data-part="face"
          transform={`translate(${data.faceTranslateX} ${data.faceTranslateY}) rotate(${data.faceRotate} ${CENTRE} ${CENTRE}) scale(${FACE_SCALE})`}
        >
          {/* Drawn by the animation: the mouth's shape and the eyes' height. */}
          <path />
          <rect x={14 - data.eyeSpread} y={14} width={1.5} rx={1} stroke="none" fill={data.faceColor} />
          <rect x={20 + data.eyeSpread} y={14} width={1.5} rx={1} stroke="none" fill={data.faceColor} />
        </g>
      </g>
      <defs>
        <filter id={filterId} filterUnits="userSpaceOnUse" colorInterpolationFilters="sRGB">
          <feFlood floodOpacity={0} result="BackgroundImageFix" />
          <feBlend in="SourceGraphic" in2="BackgroundImageFix" result="shape" />
          <feGaussianBlur stdDeviation={7} result="effect1_foregroundBlur" />
        </filter>
      </defs>
    </svg>
  );
}
