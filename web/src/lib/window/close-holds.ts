// Work a page finishes before its window closes from the title bar (a call to end, say). Each hold runs
// once per close; the close waits for all of them, but never longer than the bound, so a hung request
// cannot keep a window open.

type CloseHold = () => Promise<unknown> | unknown;

const holds = new Set<CloseHold>();

export const CLOSE_HOLD_BOUND_MS = 4000;

/** Registers `hold` to run before this window closes; the returned function removes it. */
export function holdWindowClose(hold: CloseHold): () => void {
  holds.add(hold);
  return () => {
    holds.delete(hold);
  };
}

/** Runs every hold at once and resolves when all are done or the bound has passed. */
export async function runCloseHolds(boundMs = CLOSE_HOLD_BOUND_MS): Promise<void> {
  if (holds.size === 0) return;
  const running = [...holds].map((hold) =>
    Promise.resolve()
      .then(hold)
      .catch((error: unknown) => console.error('Work before closing the window failed:', error)),
  );
  let timer: ReturnType<typeof setTimeout> | undefined;
  const bound = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, boundMs);
  });
  await Promise.race([Promise.all(running), bound]);
  clearTimeout(timer);
}
