// Idle benchmark (not a test): what the program costs while nothing happens, and what it keeps after
// signing out.
//
// CPU: the host's process tree (the host and its engine's processes, from /proc) over a window of
// --seconds, in ms of CPU per second, in these states, alternated every round:
//   static page        the smallest Qt WebEngine program showing a page of the main window's size with
//                      the signed-in window's avatars standing still (the floor of a window at rest)
//   avatar reference   the same page with the avatars animated by the front end's avatar arithmetic at
//                      the same rate as the program (avatar-reference.mjs): the floor of the row below
//   signed in, shown   the host, signed in (the AI bots' animated pictures on screen), nothing happening
//   hidden in tray     the same after "Close" hid the main window (the references run meanwhile)
//   minimised          the same, main window minimised
// The avatar draws per second of the program and of the reference are printed beside them.
// Goals: signed in, shown ≤ 1.5× the avatar reference; hidden in the tray ≤ 50 ms/s; no avatar step
// drawn while hidden or minimised.
//
// Memory: a user with --contacts contacts signs out and in --cycles times; after each sign-in (the list
// showing every contact) and a garbage collection, the host tree's PSS and the main page's JS heap,
// beside the first cycle; the benchmark's own DevTools session keeps no response bodies (they would count
// as the program's). Goal: back within 10 % of the first.
//
//   node bench/idle/run.mjs [--rounds 5] [--seconds 10] [--contacts 5000] [--cycles 10] [--only cpu|memory] [--perf FILE]
//
// Runs in a private network namespace when root (the front end's fixed ports). Results also go to
// bench/results/idle.json (not committed).
import { test } from 'node:test';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { isolate, startWorld } from '../../e2e/lib/world.mjs';
import { listCountsAll, newAccount, registerViaUi, shot, signInViaUi, signOutFromMenu } from '../../e2e/lib/ui.mjs';
import { freePort, invokeFrom, puppeteer, sleep, waitFor } from '../../e2e/lib/host-launch.mjs';
import { buildDir as build, repoRoot as root } from '../../e2e/lib/paths.mjs';
import { parseArgs, printRowsAfter, processTree, spread, treeMemory, userWithContacts } from '../lib/util.mjs';
import { avatarsOf, writeReferencePage } from './avatar-reference.mjs';

// The run inside the private namespace gets no command line: the options travel in the environment.
const args = { ...JSON.parse(process.env.BENCH_IDLE_ARGS ?? '{}'), ...parseArgs() };
process.env.BENCH_IDLE_ARGS = JSON.stringify(args);
const ROUNDS = Number(args.rounds ?? 5);
const SECONDS = Number(args.seconds ?? 10);
const CONTACTS = Number(args.contacts ?? 5000);
const CYCLES = Number(args.cycles ?? 10);
const ONLY = args.only ?? 'all'; // cpu, memory or all
const where = await isolate(import.meta.url, { timeout: 3600000 });

const TICKS = 100; // clock ticks per second of /proc/<pid>/stat (getconf CLK_TCK)

/** User plus system CPU time so far, in ms, of each process of a tree, by kind: the program itself, and the engine's by its --type. */
function treeCpuByKind(pid) {
  const kinds = {};
  for (const p of processTree(pid)) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const kind = p === pid ? 'program' : (/--type=([\w-]+)/.exec(readFileSync(`/proc/${p}/cmdline`, 'utf8'))?.[1] ?? 'other');
      kinds[kind] = (kinds[kind] ?? 0) + ((Number(fields[11]) + Number(fields[12])) * 1000) / TICKS; // utime, stime
    } catch {
      /* gone */
    }
  }
  return kinds;
}

/** User plus system CPU time of a process tree so far, in ms. */
const treeCpuMs = (pid) => Object.values(treeCpuByKind(pid)).reduce((a, b) => a + b, 0);

/** ms of CPU per second of the process tree over the measuring window, after a moment to settle. */
async function cpuPerSecond(pid, settleMs = 2000) {
  await sleep(settleMs);
  const cpu0 = treeCpuMs(pid);
  const t0 = performance.now();
  await sleep(SECONDS * 1000);
  return ((treeCpuMs(pid) - cpu0) * 1000) / (performance.now() - t0);
}

const BARE_ENGINE = path.join(build, 'bench', 'startup', 'velmor-bench-minimal-webview');

/**
 * The bare engine showing `dir`/index.html in a window of the main window's size on the world's display,
 * with its DevTools open to the benchmark; answers { pid, page, stop() }.
 */
async function startBareEngine(world, dir) {
  const home = mkdtempSync(path.join(tmpdir(), 'velmor-bare-'));
  const port = await freePort();
  const child = spawn(BARE_ENGINE, [dir], {
    stdio: 'ignore',
    env: {
      PATH: process.env.PATH,
      HOME: home,
      XDG_RUNTIME_DIR: home,
      DISPLAY: world.display.display,
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    },
  });
  const browser = await waitFor(() => puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null }).catch(() => null), {
    timeout: 30000,
    what: 'the bare engine',
  });
  const page = await waitFor(
    async () => {
      for (const p of await browser.pages()) if ((await p.title().catch(() => '')) === 'avatars') return p;
      return null;
    },
    { timeout: 30000, what: 'the reference page' },
  );
  return {
    pid: child.pid,
    page,
    async stop() {
      await Promise.resolve(browser.disconnect()).catch(() => {});
      child.kill('SIGKILL');
      await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once('exit', r)));
      rmSync(home, { recursive: true, force: true });
    },
  };
}

/**
 * PSS in MiB per kind of process of the host's tree: the host itself, and the engine's by its --type;
 * the renderer's also split into its private memory ("renderer anon") and what it shares with the
 * host as shared memory ("renderer shm": painted tiles, discardable caches).
 */
function pssByKind(pid) {
  const kinds = {};
  for (const p of processTree(pid)) {
    try {
      const cmdline = readFileSync(`/proc/${p}/cmdline`, 'utf8');
      const kind = p === pid ? 'host' : (/--type=([\w-]+)/.exec(cmdline)?.[1] ?? 'other');
      const pss = Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
      kinds[kind] = (kinds[kind] ?? 0) + pss / 1024;
      if (kind !== 'renderer') continue;
      let mapping = '';
      for (const line of readFileSync(`/proc/${p}/smaps`, 'utf8').split('\n')) {
        if (/^[0-9a-f]+-[0-9a-f]+ /.test(line)) mapping = line.split(/\s+/)[5] ?? '';
        const m = /^Pss:\s+(\d+)/.exec(line);
        if (!m) continue;
        const part = /memfd:|\/dev\/shm|\.org\.chromium/.test(mapping) ? 'renderer shm' : mapping === '' || mapping.startsWith('[') ? 'renderer anon' : null;
        if (part) kinds[part] = (kinds[part] ?? 0) + Number(m[1]) / 1024;
      }
    } catch {
      /* gone */
    }
  }
  return kinds;
}

const visibility = (page) => page.evaluate(() => document.visibilityState);

/** The number of animation steps the page's generated avatars drew, summed (their faces' frame numbers). */
const avatarFrames = (page) =>
  page.evaluate(() => [...document.querySelectorAll('[data-part=face]')].reduce((n, g) => n + Number(g.dataset.frame ?? 0), 0));

/** Counts the faces' draws from now on (each draw writes its step); answers a function that reads the count. */
async function countDraws(page) {
  await page.evaluate(() => {
    window.__draws = 0;
    window.__drawWatch?.disconnect();
    window.__drawWatch = new MutationObserver((records) => (window.__draws += records.length));
    for (const g of document.querySelectorAll('[data-part=face]')) {
      window.__drawWatch.observe(g, { attributes: true, attributeFilter: ['data-frame'] });
    }
  });
  const t0 = performance.now();
  return async () => ((await page.evaluate(() => window.__draws)) * 1000) / (performance.now() - t0);
}

/**
 * CPU of `pid`'s tree per second (after `settleMs`), split by kind of process, and the draws per second
 * of the avatars in `page`.
 */
async function measure(pid, page, settleMs = 2000) {
  await sleep(settleMs);
  const draws = await countDraws(page);
  const before = treeCpuByKind(pid);
  const t0 = performance.now();
  await sleep(SECONDS * 1000);
  const seconds = (performance.now() - t0) / 1000;
  const split = Object.fromEntries(Object.entries(treeCpuByKind(pid)).map(([k, ms]) => [k, (ms - (before[k] ?? 0)) / seconds]));
  return { cpu: Object.values(split).reduce((a, b) => a + b, 0), split, draws: await draws() };
}

async function cpuRows(world) {
  const account = newAccount('idle');
  const h = await world.host('idle');
  const main = await h.pageFor('main');
  await registerViaUi(main, account);
  await waitFor(() => main.evaluate(() => document.querySelectorAll('[data-part=face]').length > 0), {
    timeout: 30000,
    what: 'the bots with their animated pictures',
  });
  await shot(main, 'idle-signed-in');
  if (!existsSync(BARE_ENGINE)) throw new Error(`the references need ${BARE_ENGINE}: configure with -DVELMOR_BENCH=ON and build`);
  const pages = mkdtempSync(path.join(tmpdir(), 'velmor-idle-pages-'));
  const drawn = await avatarsOf(main);
  writeReferencePage(path.join(pages, 'static'), drawn, { animate: false });
  writeReferencePage(path.join(pages, 'avatars'), drawn, { animate: true });
  const rows = { still: [], avatars: [], shown: [], hidden: [], minimised: [] };
  const draws = { avatars: [], shown: [] };
  const splits = { avatars: [], shown: [] };
  const notes = [];
  for (let r = 0; r < ROUNDS; r++) {
    // "Close" hides the main window in the tray; the references run while it rests there.
    await invokeFrom(main, 'plugin:window|close');
    await waitFor(async () => (await visibility(main)) === 'hidden', { what: 'the main window hidden' });
    const framesBefore = await avatarFrames(main);
    rows.hidden.push(await cpuPerSecond(h.host.pid));
    for (const kind of ['still', 'avatars']) {
      const bare = await startBareEngine(world, path.join(pages, kind === 'still' ? 'static' : 'avatars'));
      const m = await measure(bare.pid, bare.page, 3000);
      rows[kind].push(m.cpu);
      if (kind === 'avatars') {
        draws.avatars.push(m.draws);
        splits.avatars.push(m.split);
      }
      await bare.stop();
    }
    const framesHidden = (await avatarFrames(main)) - framesBefore;
    await invokeFrom(main, 'plugin:window|show');
    await waitFor(async () => (await visibility(main)) === 'visible', { what: 'the main window shown' });
    // `--perf FILE`: the host process's profile (perf record) during the first round's shown window.
    const perf = args.perf && r === 0 ? spawn('perf', ['record', '-g', '-F', '499', '-p', String(h.host.pid), '-o', args.perf, '--', 'sleep', String(SECONDS)], { stdio: 'ignore' }) : null;
    const shown = await measure(h.host.pid, main);
    if (perf) await new Promise((resolve) => (perf.exitCode !== null ? resolve() : perf.once('exit', resolve)));
    rows.shown.push(shown.cpu);
    draws.shown.push(shown.draws);
    splits.shown.push(shown.split);

    await invokeFrom(main, 'plugin:window|minimize');
    await waitFor(async () => (await invokeFrom(main, 'plugin:window|is_minimized')).value === true, { what: 'minimised' });
    const minimisedVisibility = await visibility(main);
    const framesMin = await avatarFrames(main);
    rows.minimised.push(await cpuPerSecond(h.host.pid));
    const framesMinimised = (await avatarFrames(main)) - framesMin;
    await invokeFrom(main, 'plugin:window|show');
    await waitFor(async () => (await visibility(main)) === 'visible', { what: 'the main window shown again' });
    notes.push({ framesHidden, framesMinimised, minimisedVisibility });
    console.log(`round ${r + 1}:`, Object.fromEntries(Object.entries(rows).map(([k, v]) => [k, Math.round(v.at(-1) ?? NaN)])), notes.at(-1));
  }
  await h.stop();
  rmSync(pages, { recursive: true, force: true });
  return {
    rows: Object.fromEntries(Object.entries(rows).map(([k, v]) => [k, spread(v)])),
    draws: Object.fromEntries(Object.entries(draws).map(([k, v]) => [k, spread(v)])),
    // The median ms/s of each kind of process.
    splits: Object.fromEntries(Object.entries(splits).map(([k, runs]) => [k, Object.fromEntries(Object.keys(runs[0] ?? {}).map((kind) => [kind, spread(runs.map((r) => r[kind] ?? 0)).median]))])),
    notes,
  };
}

/** Forces a full garbage collection in the page; answers its JS heap in MiB, its DOM nodes and event listeners. */
async function heapAfterGc(page) {
  const cdp = await page.createCDPSession();
  try {
    await cdp.send('HeapProfiler.enable');
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize, totalSize } = await cdp.send('Runtime.getHeapUsage');
    const counters = await cdp.send('Memory.getDOMCounters');
    return { heapMiB: usedSize / 1048576, heapTotalMiB: totalSize / 1048576, nodes: counters.nodes, listeners: counters.jsEventListeners };
  } finally {
    await cdp.detach().catch(() => {});
  }
}

async function memoryRows(world) {
  const { account, host: h, main } = await userWithContacts(world, 'mem', CONTACTS);
  // The benchmark's own DevTools session (puppeteer's, which tracks the page's requests) keeps the body of
  // every response for the inspector in the page's process, up to 100 MiB: each sign-in's list of contacts
  // (2.4 MiB with 5,000) would count as memory the program keeps. It keeps none from now on.
  await main._client().send('Network.enable', { maxTotalBufferSize: 0, maxResourceBufferSize: 0 });
  const cycles = [];
  for (let c = 0; c < CYCLES; c++) {
    await signOutFromMenu(main);
    await signInViaUi(main, account);
    await waitFor(() => listCountsAll(main, CONTACTS), { timeout: 120000, what: `the list of ${CONTACTS}` });
    await sleep(3000);
    const { heapMiB, heapTotalMiB, nodes, listeners } = await heapAfterGc(main);
    await sleep(1000);
    const { pssMiB } = treeMemory(h.host.pid);
    const byKind = pssByKind(h.host.pid);
    // What of it the engine gives back when told memory is short (caches, free heap pages): the rest is kept.
    const cdp = await main.createCDPSession();
    await cdp.send('Memory.simulatePressureNotification', { level: 'critical' });
    await cdp.detach().catch(() => {});
    await sleep(2000);
    const pressedMiB = treeMemory(h.host.pid).pssMiB;
    cycles.push({ pssMiB, pressedMiB, heapMiB, heapTotalMiB, nodes, listeners, byKind, pressedByKind: pssByKind(h.host.pid) });
    console.log(`cycle ${c + 1}: PSS ${pssMiB.toFixed(1)} MiB (${pressedMiB.toFixed(1)} after a memory pressure signal), JS heap ${heapMiB.toFixed(1)} of ${heapTotalMiB.toFixed(1)} MiB, ${nodes} nodes, ${listeners} listeners`);
  }
  await h.stop();
  return cycles;
}

function report(cpu, memory) {
  const out = [];
  if (cpu) {
    const r = cpu.rows;
    const fmt = (x) => `${x.min.toFixed(0)} / ${x.median.toFixed(0)} / ${x.max.toFixed(0)} ms/s`;
    const perSecond = (x) => `${x.min.toFixed(1)} / ${x.median.toFixed(1)} / ${x.max.toFixed(1)} draws/s`;
    out.push(`idle CPU of the process tree, min / median / max over ${ROUNDS} rounds of ${SECONDS} s:`);
    out.push(`  static page, bare engine (reference)      ${fmt(r.still)}`);
    out.push(`  avatar reference, bare engine (reference) ${fmt(r.avatars)}   ${perSecond(cpu.draws.avatars)}`);
    out.push(`  signed in, shown                          ${fmt(r.shown)}   ${perSecond(cpu.draws.shown)}`);
    out.push(`    ${(r.shown.median / r.avatars.median).toFixed(2)}× the avatar reference (goal ≤ 1.5×), ${r.still.median >= 1 ? `${(r.shown.median / r.still.median).toFixed(2)}×` : `${(r.shown.median - r.still.median).toFixed(0)} ms/s over`} the static page`);
    const split = (k) => Object.entries(cpu.splits[k]).map(([kind, ms]) => `${kind} ${ms.toFixed(0)}`).join(', ');
    out.push(`    by process, median ms/s: shown ${split('shown')}; avatar reference ${split('avatars')}`);
    out.push(`  hidden in tray                            ${fmt(r.hidden)}   (goal ≤ 50 ms/s)`);
    out.push(`  minimised                                 ${fmt(r.minimised)}`);
    out.push(`  avatar steps drawn while hidden: ${cpu.notes.map((n) => n.framesHidden).join(', ')}; minimised: ${cpu.notes.map((n) => n.framesMinimised).join(', ')} (page ${cpu.notes[0]?.minimisedVisibility} when minimised)`);
  }
  if (memory) {
    const first = memory[0];
    const last = memory.at(-1);
    out.push(`memory after each of ${CYCLES} sign-out/sign-in cycles with ${CONTACTS} contacts (first cycle = reference):`);
    out.push(`  PSS     ${memory.map((m) => m.pssMiB.toFixed(0)).join(' → ')} MiB; last ${((last.pssMiB / first.pssMiB - 1) * 100).toFixed(1)} % over the first (goal ≤ 10 %)`);
    out.push(`  JS heap ${memory.map((m) => m.heapMiB.toFixed(1)).join(' → ')} MiB; last ${((last.heapMiB / first.heapMiB - 1) * 100).toFixed(1)} % over the first`);
    const kinds = Object.keys(first.byKind);
    out.push(`  PSS by process, first → last cycle: ${kinds.map((k) => `${k} ${first.byKind[k].toFixed(0)} → ${(last.byKind[k] ?? 0).toFixed(0)}`).join(', ')} MiB`);
    out.push(`  DOM nodes ${memory.map((m) => m.nodes).join(' → ')}; event listeners ${memory.map((m) => m.listeners).join(' → ')}`);
  }
  return out.join('\n');
}

/** The goals the run missed, in words (empty when it met them all). */
function shortfalls(cpu, memory) {
  const missed = [];
  if (cpu) {
    const r = cpu.rows;
    if (r.shown.median > 1.5 * r.avatars.median) missed.push(`shown ${(r.shown.median / r.avatars.median).toFixed(2)}× the avatar reference`);
    if (r.hidden.median > 50) missed.push(`hidden ${r.hidden.median.toFixed(0)} ms/s`);
    if (cpu.notes.some((n) => n.framesHidden > 0 || n.framesMinimised > 0)) missed.push('avatar steps drawn while out of view');
  }
  if (memory && memory.length > 1) {
    const [first, last] = [memory[0], memory.at(-1)];
    if (last.pssMiB > 1.1 * first.pssMiB) missed.push(`PSS +${((last.pssMiB / first.pssMiB - 1) * 100).toFixed(1)} %`);
    // Flat: the last cycles do not keep adding what each cycle leaves (a little noise allowed).
    const perCycle = (key) => (last[key] - memory[1][key]) / Math.max(1, memory.length - 2);
    if (perCycle('nodes') > 5) missed.push(`DOM nodes +${perCycle('nodes').toFixed(0)} a cycle`);
    if (perCycle('listeners') > 2) missed.push(`event listeners +${perCycle('listeners').toFixed(0)} a cycle`);
  }
  return missed;
}

const resultsFile = path.join(root, 'bench', 'results', 'idle.json');
printRowsAfter(where, resultsFile);

if (where.run) {
  test('idle CPU and memory after sign-out', { timeout: 3500000 }, async () => {
    const world = await startWorld();
    try {
      const cpu = ONLY === 'memory' ? null : await cpuRows(world);
      const memory = ONLY === 'cpu' ? null : await memoryRows(world);
      const text = report(cpu, memory);
      console.log(text);
      mkdirSync(path.join(root, 'bench', 'results'), { recursive: true });
      writeFileSync(resultsFile, JSON.stringify({ cpu, memory, text }, null, 2));
      const missed = shortfalls(cpu, memory);
      if (missed.length > 0) throw new Error(`goals missed: ${missed.join('; ')}`);
    } finally {
      await world.stop();
    }
  });
}
