// How a host answers while it is busy: the DevTools Runtime.evaluate round trip of its pages, sampled
// every ~100 ms, and the memory of its process tree, sampled alongside; with the summaries they give.
import { performance } from 'node:perf_hooks';
import { treeMemory } from './process-tree.mjs';
import { sleep } from './wait.mjs';

export function percentile(sorted, p) {
  if (!sorted.length) return NaN;
  const i = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
  return sorted[i];
}
export const round3 = (x) => Math.round(x * 1000) / 1000;
export function summary(values) {
  const s = [...values].sort((a, b) => a - b);
  return { count: s.length, p50: round3(percentile(s, 50)), p99: round3(percentile(s, 99)), max: round3(s.at(-1) ?? NaN) };
}

/**
 * Times `page.evaluate(() => 1)` against each named page every `intervalMs` (a sample that takes longer
 * is followed by the next at once) until the returned stop() is called; stop() resolves with each name's
 * { count, p50, p99, max } in ms and the samples over `slowMs` as [ms since start, ms].
 */
export function sampleEvaluate(pages, { intervalMs = 100, slowMs = 1000 } = {}) {
  const started = performance.now();
  const samples = Object.fromEntries(Object.keys(pages).map((name) => [name, []]));
  const slow = Object.fromEntries(Object.keys(pages).map((name) => [name, []]));
  let running = true;
  const loops = Object.entries(pages).map(async ([name, page]) => {
    while (running) {
      const at = performance.now();
      const answered = await page.evaluate(() => 1).then(() => true, () => false);
      const took = performance.now() - at;
      if (!answered) break; // the page went away
      samples[name].push(took);
      if (took > slowMs) slow[name].push([Math.round(at - started), Math.round(took)]);
      const rest = intervalMs - (performance.now() - at);
      if (rest > 0) await sleep(rest);
    }
  });
  return async () => {
    running = false;
    await Promise.all(loops);
    return Object.fromEntries(Object.keys(pages).map((name) => [name, { ...summary(samples[name]), slow: slow[name].slice(0, 20) }]));
  };
}

/**
 * The RSS (and PSS) of a process tree now, then sampled every `intervalMs` until stop(); stop() resolves
 * with { before, peak, after } of each, in MiB. `after` is read by stop() itself.
 */
export function sampleMemory(pid, { intervalMs = 250 } = {}) {
  const first = treeMemory(pid);
  const peak = { rss: first.rssMiB, pss: first.pssMiB };
  const timer = setInterval(() => {
    const now = treeMemory(pid);
    peak.rss = Math.max(peak.rss, now.rssMiB);
    peak.pss = Math.max(peak.pss, now.pssMiB);
  }, intervalMs);
  return () => {
    clearInterval(timer);
    const last = treeMemory(pid);
    const r = (x) => Math.round(x);
    return {
      rssMiB: { before: r(first.rssMiB), peak: r(Math.max(peak.rss, last.rssMiB)), after: r(last.rssMiB) },
      pssMiB: { before: r(first.pssMiB), peak: r(Math.max(peak.pss, last.pssMiB)), after: r(last.pssMiB) },
    };
  };
}
