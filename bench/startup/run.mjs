// Start-up benchmark (not a test), two rows, each beside its floor from the same run, alternating:
//   first paint   cold start to the first paint of index.html, and the memory (RSS and PSS over the
//                 process tree) at that moment: the host beside a minimal Qt WebEngine program showing
//                 the same page
//   signed in     the memory of the host tree once a user with --contacts contacts has signed in and the
//                 list is drawn, beside the minimal program showing that signed-in page as it is drawn
//                 (its markup, styles and pictures, without the scripts): the floor of the pixels shown
//   node bench/startup/run.mjs [--runs 5] [--contacts 500]
//
// Runs in a private network namespace when root (the front end's fixed ports). The run fails when the
// host's first paint takes more than 1.5× the minimal program's or its signed-in PSS exceeds 1.5× the
// floor's. Results also go to bench/results/startup.json (not committed).
import { test } from 'node:test';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay } from '../../e2e/lib/display.mjs';
import { freePort, puppeteer, waitFor } from '../../e2e/lib/host-launch.mjs';
import { buildDir, hostBinary, repoRoot } from '../../e2e/lib/paths.mjs';
import { sleep as delay } from '../../e2e/lib/wait.mjs';
import { isolate, startWorld } from '../../e2e/lib/world.mjs';
import { listCountsAll, signInViaUi, signOutFromMenu } from '../../e2e/lib/ui.mjs';
import { parseArgs, printRowsAfter, spread, treeMemory, userWithContacts } from '../lib/util.mjs';

// The run inside the private namespace gets no command line: the options travel in the environment.
const args = { ...JSON.parse(process.env.BENCH_STARTUP_ARGS ?? '{}'), ...parseArgs() };
process.env.BENCH_STARTUP_ARGS = JSON.stringify(args);
const RUNS = Number(args.runs ?? 5);
const CONTACTS = Number(args.contacts ?? 500);
const where = await isolate(import.meta.url, { timeout: 1800000 });

const MINIMAL = join(buildDir, 'bench', 'startup', 'velmor-bench-minimal-webview');
const programs = {
  host: [hostBinary],
  minimal: [MINIMAL, join(repoRoot, 'web', 'dist')],
};

/** Starts `bin` on `display` with its DevTools open; answers { child, browser, home }. */
async function start(bin, binArgs, display, env = {}) {
  const home = mkdtempSync(join(tmpdir(), 'velmor-bench-'));
  const port = await freePort();
  const child = spawn(bin, binArgs, {
    stdio: 'ignore',
    env: {
      PATH: process.env.PATH,
      HOME: home,
      XDG_RUNTIME_DIR: home,
      DISPLAY: display,
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      ...env,
    },
  });
  let browser;
  for (let i = 0; i < 300 && !browser; i++) {
    try {
      browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
    } catch {
      await delay(20);
    }
  }
  const stop = async () => {
    await Promise.resolve(browser?.disconnect()).catch(() => {});
    child.kill('SIGTERM');
    await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once('exit', r)));
    rmSync(home, { recursive: true, force: true });
  };
  return { child, browser, stop };
}

async function firstPaint(name) {
  const display = await startDisplay();
  const started = Date.now();
  const [bin, ...binArgs] = programs[name];
  const run = await start(bin, binArgs, display.display);
  try {
    let page;
    while (!page) {
      const t = run.browser.targets().find((t) => t.type() === 'page' && t.url().includes('index.html'));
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
    await delay(3000);
    return { firstPaintMs: origin + fcp - started, navigationMs: origin - started, ...treeMemory(run.child.pid) };
  } finally {
    await run.stop();
    await display.stop();
  }
}

/**
 * The signed-in page as it is drawn, as a folder the minimal program serves: its markup without scripts
 * as index.html, beside everything else of the built front end (styles, pictures, fonts).
 */
async function staticCopy(main) {
  const html = await main.evaluate(() => {
    const copy = document.documentElement.cloneNode(true);
    for (const s of copy.querySelectorAll('script, link[rel=modulepreload]')) s.remove();
    return `<!doctype html>\n${copy.outerHTML}`;
  });
  const dir = mkdtempSync(join(tmpdir(), 'velmor-signed-in-'));
  const dist = join(repoRoot, 'web', 'dist');
  for (const entry of readdirSync(dist)) if (entry !== 'index.html') symlinkSync(join(dist, entry), join(dir, entry));
  writeFileSync(join(dir, 'index.html'), html);
  return dir;
}

/** The host signed in with the list drawn: its tree's memory, each run a fresh start of the host. */
async function signedInRows(world) {
  const made = await userWithContacts(world, 'start', CONTACTS);
  const { account } = made;
  let { host: h, main } = made;
  await signOutFromMenu(main);
  const rows = { host: [], floor: [] };
  let copy = null;
  for (let r = 0; r < RUNS; r++) {
    await signInViaUi(main, account);
    await waitFor(() => listCountsAll(main, CONTACTS), { timeout: 120000, what: `the list of ${CONTACTS}` });
    await delay(3000);
    rows.host.push(treeMemory(h.host.pid));
    copy ??= await staticCopy(main);
    await signOutFromMenu(main);
    // The floor on the same display while the host rests signed out behind it.
    const floor = await start(MINIMAL, [copy], world.display.display);
    await waitFor(async () => (await floor.browser.pages()).length > 0, { what: 'the floor page' });
    await delay(3000);
    rows.floor.push(treeMemory(floor.child.pid));
    await floor.stop();
    // A fresh host for the next run, as a user starts the program again.
    await h.stop();
    h = await world.host('start');
    main = await h.pageFor('main');
  }
  await h.stop();
  rmSync(copy, { recursive: true, force: true });
  return rows;
}

const resultsFile = join(repoRoot, 'bench', 'results', 'startup.json');
printRowsAfter(where, resultsFile);

if (where.run) {
  test('start-up: first paint, and memory signed in with the list drawn', { timeout: 1700000 }, async () => {
    const paints = { host: [], minimal: [] };
    for (let i = 0; i < RUNS; i++) {
      for (const name of i % 2 ? ['minimal', 'host'] : ['host', 'minimal']) paints[name].push(await firstPaint(name));
    }
    const world = await startWorld();
    let signedIn;
    try {
      signedIn = await signedInRows(world);
    } finally {
      await world.stop();
    }
    const s = (rs, key) => spread(rs.map((r) => r[key]));
    const fmt = (x, unit) => `${x.min.toFixed(0)} / ${x.median.toFixed(0)} / ${x.max.toFixed(0)} ${unit}`;
    const ratio = (a, b) => (a.median / b.median).toFixed(2);
    const out = [`start-up, min / median / max over ${RUNS} runs:`];
    const fp = { host: s(paints.host, 'firstPaintMs'), minimal: s(paints.minimal, 'firstPaintMs') };
    out.push(`  first paint, host            ${fmt(fp.host, 'ms')}   ${ratio(fp.host, fp.minimal)}× the minimal program`);
    out.push(`  first paint, minimal program ${fmt(fp.minimal, 'ms')}`);
    const atPaint = { host: s(paints.host, 'pssMiB'), minimal: s(paints.minimal, 'pssMiB') };
    out.push(`  PSS at first paint, host     ${fmt(atPaint.host, 'MiB')}   ${ratio(atPaint.host, atPaint.minimal)}× the minimal program (${fmt(atPaint.minimal, 'MiB')})`);
    const pss = { host: s(signedIn.host, 'pssMiB'), floor: s(signedIn.floor, 'pssMiB') };
    const rss = { host: s(signedIn.host, 'rssMiB'), floor: s(signedIn.floor, 'rssMiB') };
    out.push(`  signed in, ${CONTACTS} contacts drawn: PSS ${fmt(pss.host, 'MiB')}, RSS ${fmt(rss.host, 'MiB')}`);
    out.push(`  the same page static in the minimal program: PSS ${fmt(pss.floor, 'MiB')}, RSS ${fmt(rss.floor, 'MiB')}; PSS ${ratio(pss.host, pss.floor)}×`);
    const text = out.join('\n');
    console.log(text);
    mkdirSync(join(repoRoot, 'bench', 'results'), { recursive: true });
    writeFileSync(resultsFile, JSON.stringify({ paints, signedIn, text }, null, 2));
    const missed = [];
    if (fp.host.median > 1.5 * fp.minimal.median) missed.push(`first paint ${ratio(fp.host, fp.minimal)}×`);
    if (pss.host.median > 1.5 * pss.floor.median) missed.push(`signed-in PSS ${ratio(pss.host, pss.floor)}×`);
    if (missed.length) throw new Error(`goals missed: ${missed.join('; ')}`);
  });
}
