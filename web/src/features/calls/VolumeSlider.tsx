import { useCallback, useEffect, useRef, useState } from 'react';
import { levelPercent, limitFromPointer } from '@/features/calls/call-logic';

export interface VolumeSliderProps {
  /** 0..100: caps the green fill. */
  limit: number;
  /** 0..255. */
  audioLevel: number;
  onChange: (limit: number) => void;
}

const EDGE = '#31497C';

/** The level meter: a vertical track whose green fill follows the level, with a draggable limit handle. */
export function VolumeSlider({ limit, audioLevel, onChange }: VolumeSliderProps) {
  const track = useRef<HTMLDivElement>(null);
  const [dragging, setDragging] = useState(false);
  const percent = levelPercent(audioLevel);
  const fill = Math.min(percent, limit);

  const setFrom = useCallback(
    (clientY: number) => {
      const box = track.current?.getBoundingClientRect();
      if (box) onChange(limitFromPointer(clientY, box.top, box.bottom));
    },
    [onChange],
  );

  useEffect(() => {
    if (!dragging) return undefined;
    const onMouseMove = (e: MouseEvent) => setFrom(e.clientY);
    const onTouchMove = (e: TouchEvent) => {
      const touch = e.touches[0];
      if (!touch) return;
      e.preventDefault();
      setFrom(touch.clientY);
    };
    const stop = () => setDragging(false);
    document.addEventListener('mousemove', onMouseMove);
    document.addEventListener('touchmove', onTouchMove, { passive: false });
    document.addEventListener('mouseup', stop);
    document.addEventListener('touchend', stop);
    return () => {
      document.removeEventListener('mousemove', onMouseMove);
      document.removeEventListener('touchmove', onTouchMove);
      document.removeEventListener('mouseup', stop);
      document.removeEventListener('touchend', stop);
    };
  }, [dragging, setFrom]);

  return (
    <div
      ref={track}
      className="relative select-none"
      style={{
        width: 10,
        height: 37,
        border: `1px solid ${EDGE}`,
        backgroundColor: '#d4d4d4',
        cursor: 'ns-resize',
      }}
      data-testid="level-meter"
      data-level={percent}
      onMouseDown={(e) => {
        e.preventDefault();
        setDragging(true);
        setFrom(e.clientY);
      }}
      onTouchStart={(e) => {
        const touch = e.touches[0];
        if (!touch) return;
        setDragging(true);
        setFrom(touch.clientY);
      }}
    >
      <div
        className="absolute inset-0 pointer-events-none"
        style={{ background: `repeating-linear-gradient(to top, #ffffff 0px, #ffffff 2px, ${EDGE} 2px, ${EDGE} 3px)`, opacity: 0.35 }}
      />
      <div
        className="absolute left-0 right-0 bottom-0"
        style={{ height: `${fill}%`, backgroundColor: 'rgba(34, 197, 94, 0.8)' }}
        data-testid="level-fill"
      />
      <div
        role="slider"
        aria-label="Level limit"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(limit)}
        aria-orientation="vertical"
        className="absolute rounded-sm"
        style={{
          width: 16,
          height: 7,
          left: -4,
          bottom: `calc(${limit}% - 6px)`,
          border: `1px solid ${EDGE}`,
          borderLeftWidth: 3,
          borderRightWidth: 3,
          background: 'linear-gradient(to bottom, #ffffff, #e3e8f4)',
        }}
      />
    </div>
  );
}
