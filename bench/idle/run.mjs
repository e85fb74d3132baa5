// Idle benchmark (not a test): what the program costs while nothing happens, and what it keeps after
// signing out.
//
// CPU: the host's process tree (the host and its engine's processes, from /proc) over a window of
// --seconds, in ms of CPU per second, in these states, alternated every round:
//   bare engine        the smallest Qt WebEngine program showing the sign-in page (the floor)
//   sign-in screen     the host, signed out
//   signed in, shown   the host, signed in (the AI bots' animated pictures on screen), nothing happening
//   hidden in tray     the same after "Close" hid the main window
//   minimised          the same, main window minimised
// Goals: signed in, shown ≤ 1.5× the sign-in screen; hidden in the tray ≤ 50 ms/s.
//
// Memory: a user with --contacts contacts signs out and in --cycles times; after each sign-in (the list
// showing every contact) and a garbage collection, the host tree's PSS and the main page's JS heap,
// beside the first cycle. Goal: back within 10 % of the first.
//
//   node bench/idle/run.mjs [--rounds 5] [--seconds 10] [--contacts 5000] [--cycles 10]
//
// Runs in a private network namespace when root (the front end's fixed ports). Results also go to
// bench/results/idle.json (not committed).
import { after, test } from 'node:test';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { isolate, startWorld } from '../../e2e/lib/world.mjs';
import { apiSession, newAccount, registerViaUi, shot, signInViaUi, signOutFromMenu, waitText } from '../../e2e/lib/ui.mjs';
import { invokeFrom, sleep, waitFor } from '../../e2e/lib/host-launch.mjs';
import { seedContacts } from '../../e2e/lib/server-harness.mjs';
import { buildDir as build, repoRoot as root } from '../../e2e/lib/paths.mjs';
import { parseArgs, processTree, spread, treeMemory } from '../lib/util.mjs';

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

/** User plus system CPU time of a process tree so far, in ms. */
function treeCpuMs(pid) {
  let ticks = 0;
  for (const p of processTree(pid)) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]); // utime, stime
    } catch {
      /* gone */
    }
  }
  return (ticks * 1000) / TICKS;
}

/** ms of CPU per second of the process tree over the measuring window, after a moment to settle. */
async function cpuPerSecond(pid, settleMs = 2000) {
  await sleep(settleMs);
  const cpu0 = treeCpuMs(pid);
  const t0 = performance.now();
  await sleep(SECONDS * 1000);
  return ((treeCpuMs(pid) - cpu0) * 1000) / (performance.now() - t0);
}

const BARE_ENGINE = path.join(build, 'bench', 'startup', 'velmor-bench-minimal-webview');

/** The bare engine showing the sign-in page on the world's display; answers { pid, stop() }. */
async function startBareEngine(world) {
  const home = mkdtempSync(path.join(tmpdir(), 'velmor-bare-'));
  const child = spawn(BARE_ENGINE, [path.join(root, 'web', 'dist')], {
    stdio: 'ignore',
    env: {
      PATH: process.env.PATH,
      HOME: home,
      XDG_RUNTIME_DIR: home,
      DISPLAY: world.display.display,
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    },
  });
  await sleep(3000); // started and painted; then measured like the others
  return {
    pid: child.pid,
    async stop() {
      child.kill('SIGKILL');
      await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once('exit', r)));
      rmSync(home, { recursive: true, force: true });
    },
  };
}

/** PSS in MiB per kind of process of the host's tree: the host itself, and the engine's by its --type. */
function pssByKind(pid) {
  const kinds = {};
  for (const p of processTree(pid)) {
    try {
      const cmdline = readFileSync(`/proc/${p}/cmdline`, 'utf8');
      const kind = p === pid ? 'host' : (/--type=([\w-]+)/.exec(cmdline)?.[1] ?? 'other');
      const pss = Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
      kinds[kind] = (kinds[kind] ?? 0) + pss / 1024;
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

async function cpuRows(world) {
  const account = newAccount('idle');
  const h = await world.host('idle');
  const main = await h.pageFor('main');
  await registerViaUi(main, account);
  await signOutFromMenu(main);
  const rows = { bare: [], signIn: [], shown: [], hidden: [], minimised: [] };
  const notes = [];
  for (let r = 0; r < ROUNDS; r++) {
    if (existsSync(BARE_ENGINE)) {
      const bare = await startBareEngine(world);
      rows.bare.push(await cpuPerSecond(bare.pid, 0));
      await bare.stop();
    }

    await waitText(main, 'Get a new account');
    rows.signIn.push(await cpuPerSecond(h.host.pid));

    await signInViaUi(main, account);
    await waitFor(() => main.evaluate(() => document.querySelectorAll('[data-part=face]').length > 0), {
      timeout: 30000,
      what: 'the bots with their animated pictures',
    });
    if (r === 0) await shot(main, 'idle-signed-in');
    rows.shown.push(await cpuPerSecond(h.host.pid));

    // "Close" hides the main window in the tray.
    await invokeFrom(main, 'plugin:window|close');
    await waitFor(async () => (await visibility(main)) === 'hidden', { what: 'the main window hidden' });
    const framesBefore = await avatarFrames(main);
    rows.hidden.push(await cpuPerSecond(h.host.pid));
    const framesHidden = (await avatarFrames(main)) - framesBefore;
    await invokeFrom(main, 'plugin:window|show');
    await waitFor(async () => (await visibility(main)) === 'visible', { what: 'the main window shown' });

    await invokeFrom(main, 'plugin:window|minimize');
    await waitFor(async () => (await invokeFrom(main, 'plugin:window|is_minimized')).value === true, { what: 'minimised' });
    const minimisedVisibility = await visibility(main);
    const framesMin = await avatarFrames(main);
    rows.minimised.push(await cpuPerSecond(h.host.pid));
    const framesMinimised = (await avatarFrames(main)) - framesMin;
    await invokeFrom(main, 'plugin:window|show');
    await waitFor(async () => (await visibility(main)) === 'visible', { what: 'the main window shown again' });
    notes.push({ framesHidden, framesMinimised, minimisedVisibility });

    await signOutFromMenu(main);
    console.log(`round ${r + 1}:`, Object.fromEntries(Object.entries(rows).map(([k, v]) => [k, Math.round(v.at(-1))])), notes.at(-1));
  }
  await h.stop();
  return { rows: Object.fromEntries(Object.entries(rows).map(([k, v]) => [k, spread(v)])), notes };
}

/** Forces a full garbage collection in the page; answers its JS heap in MiB, its DOM nodes and event listeners. */
async function heapAfterGc(page) {
  const cdp = await page.createCDPSession();
  try {
    await cdp.send('HeapProfiler.enable');
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    const counters = await cdp.send('Memory.getDOMCounters');
    return { heapMiB: usedSize / 1048576, nodes: counters.nodes, listeners: counters.jsEventListeners };
  } finally {
    await cdp.detach().catch(() => {});
  }
}

const listCounted = (page, count) =>
  page.evaluate((n) => {
    const counted = (key) =>
      Number(/\((\d+)\)/.exec(document.querySelector(`[data-testid=group-header-${key}]`)?.textContent ?? '')?.[1] ?? -1);
    return counted('online') + counted('offline') === n;
  }, count);

async function memoryRows(world) {
  const account = newAccount('mem');
  const h = await world.host('mem');
  const main = await h.pageFor('main');
  await registerViaUi(main, account);
  const { user } = await apiSession(world.server, account);
  seedContacts(world.server, user.id, CONTACTS);
  const cycles = [];
  for (let c = 0; c < CYCLES; c++) {
    await signOutFromMenu(main);
    await signInViaUi(main, account);
    await waitFor(() => listCounted(main, CONTACTS), { timeout: 120000, what: `the list of ${CONTACTS}` });
    await sleep(3000);
    const { heapMiB, nodes, listeners } = await heapAfterGc(main);
    await sleep(1000);
    const { pssMiB } = treeMemory(h.host.pid);
    cycles.push({ pssMiB, heapMiB, nodes, listeners, byKind: pssByKind(h.host.pid) });
    console.log(`cycle ${c + 1}: PSS ${pssMiB.toFixed(1)} MiB, JS heap ${heapMiB.toFixed(1)} MiB, ${nodes} nodes, ${listeners} listeners`);
  }
  await h.stop();
  return cycles;
}

function report(cpu, memory) {
  const out = [];
  if (cpu) {
    const r = cpu.rows;
    const fmt = (s) => `${s.min.toFixed(0)} / ${s.median.toFixed(0)} / ${s.max.toFixed(0)} ms/s`;
    out.push(`idle CPU of the host tree, min / median / max over ${ROUNDS} rounds of ${SECONDS} s:`);
    out.push(`  bare engine (reference)        ${r.bare.runs ? fmt(r.bare) : 'not built (configure with -DVELMOR_BENCH=ON)'}`);
    out.push(`  sign-in screen (reference)     ${fmt(r.signIn)}`);
    out.push(`  signed in, shown               ${fmt(r.shown)}   ${(r.shown.median / r.signIn.median).toFixed(2)}× the sign-in screen (goal ≤ 1.5×)`);
    out.push(`  hidden in tray                 ${fmt(r.hidden)}   (goal ≤ 50 ms/s)`);
    out.push(`  minimised                      ${fmt(r.minimised)}`);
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

const resultsFile = path.join(root, 'bench', 'results', 'idle.json');
if (!where.run) {
  // The run inside the namespace wrote its rows; show them here too.
  after(() => {
    try {
      console.log(JSON.parse(readFileSync(resultsFile, 'utf8')).text);
    } catch {
      /* the run failed; its output says why */
    }
  });
}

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
    } finally {
      await world.stop();
    }
  });
}
