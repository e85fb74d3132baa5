// Cold start to first paint of index.html and memory (RSS and PSS over the process tree), the
// host beside a minimal Qt WebEngine program showing the same page, alternating runs.
//   node bench/startup/run.mjs [runs]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay } from '../../e2e/lib/display.mjs';
import { freePort, puppeteer } from '../../e2e/lib/host-launch.mjs';
import { buildDir, hostBinary, repoRoot } from '../../e2e/lib/paths.mjs';
import { sleep as delay } from '../../e2e/lib/wait.mjs';
import { treeMemory } from '../lib/util.mjs';

const programs = {
  host: [hostBinary],
  minimal: [join(buildDir, 'bench', 'startup', 'velmor-bench-minimal-webview'), join(repoRoot, 'web', 'dist')],
};
const runs = Number(process.argv[2] ?? 5);

async function measure(name) {
  const display = await startDisplay();
  const home = mkdtempSync(join(tmpdir(), 'velmor-bench-'));
  const port = await freePort();
  const [bin, ...args] = programs[name];
  const started = Date.now();
  const child = spawn(bin, args, {
    stdio: 'ignore',
    env: {
      PATH: process.env.PATH,
      HOME: home,
      XDG_RUNTIME_DIR: home,
      DISPLAY: display.display,
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    },
  });
  try {
    let browser;
    for (let i = 0; i < 300 && !browser; i++) {
      try {
        browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
      } catch {
        await delay(20);
      }
    }
    let page;
    while (!page) {
      const t = browser.targets().find((t) => t.type() === 'page' && t.url().includes('index.html'));
      page = t ? await t.page() : null;
      if (!page) await delay(20);
    }
    const paint = await page.waitForFunction(
      () => {
        const e = performance.getEntriesByName('first-contentful-paint')[0];
        return e ? [performance.timeOrigin, e.startTime] : false;
      },
      { polling: 20, timeout: 30000 },
    );
    const [origin, fcp] = await paint.jsonValue();
    const paintedAt = origin + fcp;
    await browser.disconnect();
    await delay(3000);
    return { firstPaintMs: paintedAt - started, navigationMs: origin - started, ...treeMemory(child.pid) };
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
    await display.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

const results = { host: [], minimal: [] };
for (let i = 0; i < runs; i++) {
  for (const name of i % 2 ? ['minimal', 'host'] : ['host', 'minimal']) results[name].push(await measure(name));
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const summary = {};
for (const [name, rs] of Object.entries(results)) {
  summary[name] = {
    firstPaintMs: median(rs.map((r) => r.firstPaintMs)),
    rssMiB: median(rs.map((r) => r.rssMiB)),
    pssMiB: median(rs.map((r) => r.pssMiB)),
    navigationMs: median(rs.map((r) => r.navigationMs)),
  };
}
const ratio = (k) => (summary.host[k] / summary.minimal[k]).toFixed(3);
console.log(JSON.stringify({ runs, summary, ratio: { firstPaint: ratio('firstPaintMs'), rss: ratio('rssMiB'), pss: ratio('pssMiB') } }, null, 2));
