import { startTransition, useEffect, useState } from 'react';

/**
 * False for the window's first frame, then true. The first frame draws the window's frame, the history's
 * list and the composer; the rest (toolbar buttons, participant pictures, overlays) comes in a second
 * rendering, which the page renders in slices: the host's answers that the history waits for (the session,
 * the bridge) are taken between them instead of queuing behind one long first rendering, and the history's
 * rows, drawn as their page comes in, never wait for it.
 */
export function useFirstFrameDrawn(): boolean {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      // The task after the frame's callback runs once the frame is painted.
      timer = setTimeout(() => startTransition(() => setDrawn(true)), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);
  return drawn;
}
