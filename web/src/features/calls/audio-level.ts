import { useEffect, useState } from 'react';
import { levelPercent } from '@/features/calls/call-logic';

/** The average of the analyser's 128 frequency bins (0..255). */
export function averageLevel(bins: ArrayLike<number>): number {
  if (bins.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < bins.length; i += 1) sum += bins[i]!;
  return sum / bins.length;
}

/**
 * The stream's sound level, measured on every animation frame while `enabled` and the stream exists. The
 * analysis graph plays nothing; it goes with the stream, the flag or the component. A new level is handed
 * to React only when the meter would show it differently (its whole percent), so that a panel does not
 * draw itself again on every frame of a call.
 */
export function useAudioLevel(stream: MediaStream | null, enabled: boolean, resetKey: unknown): number {
  const [level, setLevel] = useState(0);
  useEffect(() => {
    setLevel(0);
    if (!enabled || !stream) return undefined;
    let context: AudioContext | null = null;
    let frame = 0;
    try {
      context = new AudioContext();
      const source = context.createMediaStreamSource(stream);
      const analyser = context.createAnalyser();
      analyser.fftSize = 256;
      analyser.smoothingTimeConstant = 0.5;
      source.connect(analyser);
      const bins = new Uint8Array(analyser.frequencyBinCount);
      let shown = levelPercent(0);
      const step = () => {
        analyser.getByteFrequencyData(bins);
        const level = averageLevel(bins);
        if (levelPercent(level) !== shown) {
          shown = levelPercent(level);
          setLevel(level);
        }
        frame = requestAnimationFrame(step);
      };
      frame = requestAnimationFrame(step);
    } catch (error) {
      console.error('Microphone setup failed:', error);
    }
    return () => {
      cancelAnimationFrame(frame);
      void context?.close().catch(() => {});
    };
  }, [stream, enabled, resetKey]);
  return level;
}
