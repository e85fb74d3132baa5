// The level measurement of a participant panel: read on every animation frame, handed to React only when
// the meter would show it differently.
import { renderHook } from '@testing-library/react';
import { act } from 'react';
import { afterEach, expect, it, vi } from 'vitest';
import { useAudioLevel } from '@/features/calls/audio-level';
import { fakeStream } from './fakes';

afterEach(() => vi.unstubAllGlobals());

it('a frame whose level shows the same whole percent draws nothing again', () => {
  // Each frame's bins all hold one value, so the average is that value.
  const frames = [100, 100, 99, 101, 180, 181, 0];
  let frame = 0;
  const callbacks: FrameRequestCallback[] = [];
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => callbacks.push(cb));
  vi.stubGlobal('cancelAnimationFrame', () => {});
  vi.stubGlobal(
    'AudioContext',
    class {
      createMediaStreamSource = () => ({ connect: () => {} });
      createAnalyser = () => ({
        fftSize: 0,
        smoothingTimeConstant: 0,
        frequencyBinCount: 128,
        getByteFrequencyData: (bins: Uint8Array) => bins.fill(frames[frame]!),
      });
      close = async () => {};
    },
  );
  let renders = 0;
  const stream = fakeStream(['audio']);
  const { result } = renderHook(() => {
    renders += 1;
    return useAudioLevel(stream, true, 'video:true');
  });
  const seen: number[] = [];
  const before = renders;
  for (frame = 0; frame < frames.length; frame += 1) {
    act(() => callbacks.shift()!(0));
    seen.push(result.current);
  }
  // 100 and 99 → 39 %, 101 → 40 %, 180 and 181 → 71 %, 0 → 0 %.
  expect(seen).toEqual([100, 100, 100, 101, 180, 180, 0]);
  expect(renders - before).toBe(4);
});
