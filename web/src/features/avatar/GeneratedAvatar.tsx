import { useEffect, useId, useMemo, useState, type SVGProps } from 'react';
import { FRAME_MS, SIZE, deriveAvatar, facePose, type BackgroundElement } from '@/features/avatar/avatar-math';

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

/** Counts 16 ms animation steps from the moment the avatar is shown. */
function useFrameCounter(): number {
  const [frame, setFrame] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => setFrame((f) => f + 1), FRAME_MS);
    return () => clearInterval(timer);
  }, []);
  return frame;
}

/** The animated picture of an AI bot, generated from its name: blinks, breathes and talks. */
export function GeneratedAvatar({ name, colors, title = false, square = false, size, ...rest }: GeneratedAvatarProps) {
  const data = useMemo(() => deriveAvatar(name, colors), [name, colors]);
  const frame = useFrameCounter();
  const pose = facePose(data, frame);
  const instance = useId().replace(/[^A-Za-z0-9_-]/g, '');
  const maskId = `mask_${instance}`;
  const filterId = `filter_${instance}`;
  const [bg0, bg1, bg2] = data.background as [BackgroundElement, BackgroundElement, BackgroundElement];
  const mouthY = 19 + data.mouthSpread + pose.breathingOffset;

  return (
    <svg
      viewBox={`0 0 ${SIZE} ${SIZE}`}
      fill="none"
      role="img"
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      {...rest}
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
          data-part="face"
          transform={`translate(${data.faceTranslateX} ${data.faceTranslateY}) rotate(${data.faceRotate} ${CENTRE} ${CENTRE}) scale(2.5)`}
        >
          {pose.talking ? (
            <path d={`M15 ${mouthY}c2 1 4 1 6 0`} stroke={data.faceColor} fill="none" strokeLinecap="round" />
          ) : (
            <path d={`M13,${mouthY} a1,0.75 0 0,0 10,0`} fill={data.faceColor} />
          )}
          <rect x={14 - data.eyeSpread} y={14} width={1.5} height={pose.eyeHeight} rx={1} stroke="none" fill={data.faceColor} />
          <rect x={20 + data.eyeSpread} y={14} width={1.5} height={pose.eyeHeight} rx={1} stroke="none" fill={data.faceColor} />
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
