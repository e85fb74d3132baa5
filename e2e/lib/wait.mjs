// Bounded waits: every test and benchmark waits for a condition, never for a fixed time.
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `check` (which may be async, and may throw while the condition is not yet met) until it returns
// something truthy, and resolves with that value; rejects after `timeout` ms, naming `what`.
export async function waitFor(check, { timeout = 20000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() >= end) {
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${last instanceof Error ? `: ${last.message}` : ''}`);
    }
    await sleep(interval);
  }
}
