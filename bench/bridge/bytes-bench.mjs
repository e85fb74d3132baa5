// Bytes across the bridge: time and peak memory of read_file_bytes (1, 5, 20 MiB) and of
// save_file (5 MiB) against the real host under Xvfb.
// Run: node bench/bridge/bytes-bench.mjs   (after building; uses the end-to-end harness in e2e/lib)
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchHost } from '../../e2e/lib/host-launch.mjs';
import { processTree } from '../lib/util.mjs';

const MiB = 1024 * 1024;

// Resident memory of a process and all its descendants, in KiB.
function treeRss(rootPid) {
  let total = 0;
  for (const pid of processTree(rootPid)) {
    try {
      const m = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
      if (m) total += Number(m[1]);
    } catch {
      /* gone */
    }
  }
  return total;
}

async function measure(pid, fn) {
  const base = treeRss(pid);
  let peak = base;
  const timer = setInterval(() => {
    peak = Math.max(peak, treeRss(pid));
  }, 20);
  const t0 = process.hrtime.bigint();
  const result = await fn();
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  clearInterval(timer);
  peak = Math.max(peak, treeRss(pid));
  return { ms, peakExtraMiB: (peak - base) / 1024, result };
}

const host = await launchHost();
try {
  const page = await host.pageFor('main');
  const rows = [];
  for (const size of [1, 5, 20]) {
    const path = join(host.home, `bench-${size}.bin`);
    const data = Buffer.alloc(size * MiB);
    for (let i = 0; i < data.length; i += 4096) data[i] = i & 0xff;
    writeFileSync(path, data);
    for (const mode of ['Uint8Array', 'number[]']) {
      // Warm-up run, then the measured one.
      const run = () =>
        page.evaluate(
          (p, raw) => window.__VELMOR__.core.invoke('read_file_bytes', { path: p }, { rawBytes: raw }).then((b) => b.length),
          path,
          mode === 'Uint8Array',
        );
      await run();
      const m = await measure(host.host.pid, run);
      if (m.result !== data.length) throw new Error(`read ${m.result} bytes of ${data.length}`);
      rows.push({ op: `read_file_bytes ${size} MiB -> ${mode}`, ms: m.ms.toFixed(0), peakExtraMiB: m.peakExtraMiB.toFixed(0) });
    }
  }
  const save = () =>
    page.evaluate(() => {
      const d = new Uint8Array(5 * 1024 * 1024);
      for (let i = 0; i < d.length; i += 4096) d[i] = i & 0xff;
      return window.__VELMOR__.core.invoke('save_file', { fileData: d, filename: 'bench-save.bin' });
    });
  await save();
  const m = await measure(host.host.pid, save);
  rows.push({ op: 'save_file 5 MiB (Uint8Array)', ms: m.ms.toFixed(0), peakExtraMiB: m.peakExtraMiB.toFixed(0) });
  console.table(rows);
} finally {
  await host.stop();
}
