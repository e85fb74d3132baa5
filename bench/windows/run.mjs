// Conversation-window benchmark (not a test), on the real host under Xvfb:
//  1. open: double click on a contact -> the conversation window's message list painted with its
//     history, beside a dialog window (Add a Contact: click -> first paint) in the same run;
//  2. memory: PSS (summed over the host's processes) of each extra conversation window, beside the bare
//     engine (bench/startup's minimal program) opening the same page in as many windows of the same size.
// Alternating rounds, min/median/max.
//
//   VELMOR_E2E_VERBOSE=1 [BENCH_ROUNDS=5] [BENCH_WINDOWS=3] [BENCH_MESSAGES=20] node bench/windows/run.mjs
//
// Needs the bare engine program: configure the build with -DVELMOR_BENCH=ON. Runs in a private network
// namespace when root (the front end's fixed ports). Results also go to
// bench/results/windows.json (not committed).
import { test } from 'node:test';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { isolate, startWorld } from '../../e2e/lib/world.mjs';
import { apiSession, befriend, doubleClickContact, mouseClick, newAccount, registerViaUi, shot } from '../../e2e/lib/ui.mjs';
import { sleep, waitFor } from '../../e2e/lib/host-launch.mjs';
import { api } from '../../e2e/lib/server-harness.mjs';
import { buildDir, repoRoot as root } from '../../e2e/lib/paths.mjs';
import { processTree, spread, treeMemory } from '../lib/util.mjs';
import { closeWindow, nextPage, stampNext, watchList } from './pages.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
const WINDOWS = Number(process.env.BENCH_WINDOWS ?? 3);
const MESSAGES = Number(process.env.BENCH_MESSAGES ?? 20);
const SETTLE_MS = 3000;
const minimalBin = path.join(buildDir, 'bench', 'startup', 'velmor-bench-minimal-webview');
const where = await isolate(import.meta.url, { timeout: 900000 });

// What the page itself knows of its own loading, in epoch ms.
const pageTimes = () => {
  const o = performance.timeOrigin;
  const fcp = performance.getEntriesByName('first-contentful-paint')[0];
  const requests = performance.getEntriesByType('resource')
    .filter((e) => e.initiatorType === 'fetch' || e.initiatorType === 'xmlhttprequest')
    .map((e) => e.startTime);
  const calls = performance.getEntriesByType('resource')
    .filter((e) => e.initiatorType === 'fetch' || e.initiatorType === 'xmlhttprequest')
    .map((e) => ({ path: new URL(e.name).pathname, start: Math.round(e.startTime), end: Math.round(e.responseEnd) }));
  return {
    calls,
    navigation: o,
    firstPaint: fcp ? o + fcp.startTime : 0,
    firstRequest: requests.length ? o + Math.min(...requests) : 0,
    domContentLoaded: o + performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd,
  };
};

// Double click -> list painted, with where the time went (ms after the double click).
async function openConversationTimed(h, main, contact) {
  const browser = h.browser;
  await main.evaluate(stampNext, 'dblclick');
  const pending = nextPage(browser, `contactUserId=${contact.id}`, [watchList, MESSAGES]);
  await doubleClickContact(main, contact.username);
  const chat = await pending;
  await chat.waitForFunction(() => window.__bench.painted > 0, { timeout: 30000, polling: 20 });
  const input = await main.evaluate(() => window.__benchInput);
  const { painted, late } = await chat.evaluate(() => window.__bench);
  const t = await chat.evaluate(pageTimes);
  return {
    chat,
    calls: t.calls,
    figures: {
      listPaintedMs: painted - input, late, navigationMs: t.navigation - input, firstPaintMs: t.firstPaint - input,
      domContentLoadedMs: t.domContentLoaded - input, firstRequestMs: t.firstRequest - input
    },
    calls: t.calls,
  };
}

// Click on Add a Contact -> the dialog window's first paint.
async function openDialogTimed(h, main) {
  await main.evaluate(stampNext, 'click');
  const pending = nextPage(h.browser, 'add-contact.html');
  await mouseClick(main, 'button', 'Add a Contact');
  const dialog = await pending;
  await dialog.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0, { timeout: 30000, polling: 20 });
  const input = await main.evaluate(() => window.__benchInput);
  const t = await dialog.evaluate(pageTimes);
  return { dialog, figures: { firstPaintMs: t.firstPaint - input, navigationMs: t.navigation - input } };
}

// The bare engine on the same display: the main page, then `count` more windows of `page`, each of
// width x height; PSS before and after, per extra window.
async function bareEngineExtraWindow(display, page, size, count) {
  const home = mkdtempSync(path.join(tmpdir(), 'velmor-bench-bare-'));
  const child = spawn(minimalBin, [path.join(root, 'web', 'dist')], {
    stdio: ['pipe', 'pipe', 'ignore'],
    env: {
      PATH: process.env.PATH, HOME: home, XDG_RUNTIME_DIR: home, DISPLAY: display, QT_QPA_PLATFORM: 'xcb',
      QTWEBENGINE_DISABLE_SANDBOX: '1', QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu', LANG: 'C.UTF-8',
    },
  });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  try {
    await sleep(SETTLE_MS + 2000);
    const before = treeMemory(child.pid);
    const processes = processTree(child.pid).length;
    for (let i = 0; i < count; i++) {
      child.stdin.write(`${page} ${size.width} ${size.height}\n`);
      await waitFor(() => out.split('\n').filter((l) => l.startsWith('loaded ')).length > i, { timeout: 20000, what: 'the bare window' });
      await sleep(500);
    }
    await sleep(SETTLE_MS);
    const after = treeMemory(child.pid);
    return { perWindow: (after.pssMiB - before.pssMiB) / count, privatePerWindow: (after.ussMiB - before.ussMiB) / count, processes: [processes, processTree(child.pid).length] };
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
    rmSync(home, { recursive: true, force: true });
  }
}

// The host's processes with no conversation window open, once the closed windows' renderers are gone.
let hostIdleProcesses = 0;

async function hostExtraWindow(h, main, contacts) {
  await sleep(SETTLE_MS);
  if (!hostIdleProcesses) hostIdleProcesses = processTree(h.host.pid).length;
  await waitFor(() => processTree(h.host.pid).length <= hostIdleProcesses, { timeout: 20000, what: 'closed windows gone' });
  const before = treeMemory(h.host.pid);
  const processes = processTree(h.host.pid).length;
  const chats = [];
  for (const c of contacts) chats.push((await openConversationTimed(h, main, c)).chat);
  await sleep(SETTLE_MS);
  const now = treeMemory(h.host.pid);
  const perWindow = (now.pssMiB - before.pssMiB) / contacts.length;
  const privatePerWindow = (now.ussMiB - before.ussMiB) / contacts.length;
  const after = processTree(h.host.pid).length;
  const size = await chats[0].evaluate(() => ({ width: innerWidth, height: innerHeight, url: location.pathname.slice(1) + location.search }));
  for (const chat of chats) await closeWindow(h.browser, chat);
  return { perWindow, privatePerWindow, size, processes: [processes, after] };
}

if (where.run) {
  test('conversation windows', { timeout: 800000 }, async () => {
    const world = await startWorld();
    try {
      const owner = newAccount('bench');
      const h = await world.host('bench');
      const main = await h.pageFor('main');
      await registerViaUi(main, owner);
      await sleep(5000); // the live feeds join a moment after sign-in
      const contacts = [];
      for (let i = 0; i < WINDOWS; i++) {
        const account = newAccount(`peer${i}`);
        const reg = await api(world.server, 'POST', '/api/auth/register', { body: { username: account.username, email: account.email, password: account.password } });
        if (!reg.body?.success) throw new Error(`register: ${reg.text}`);
        const { tokenA, userB } = await befriend(world.server, owner, account);
        const conv = await api(world.server, 'POST', '/api/conversations', { token: tokenA, body: { type: 'one_on_one', participantIds: [userB.id] } });
        const conversationId = conv.body.data.conversation.id;
        for (let m = 0; m < MESSAGES; m++) {
          await api(world.server, 'POST', '/api/messages', { token: tokenA, body: { conversationId, content: `message ${m + 1} of a conversation with some history` } });
        }
        contacts.push({ ...account, id: userB.id });
      }

      // Warm-up (the first window of a session loads its scripts from disk), kept apart.
      const first = await openConversationTimed(h, main, contacts[0]);
      await shot(first.chat, 'conversation-window'); // with VELMOR_SHOTS_DIR set
      await closeWindow(h.browser, first.chat);
      const firstDialog = await openDialogTimed(h, main);
      await closeWindow(h.browser, firstDialog.dialog);

      const open = [];
      const dialog = [];
      let timedCalls = null;
      for (let r = 0; r < ROUNDS; r++) {
        for (const which of r % 2 ? ['dialog', 'chat'] : ['chat', 'dialog']) {
          await sleep(1000);
          if (which === 'chat') {
            const o = await openConversationTimed(h, main, contacts[0]);
            open.push(o.figures);
            timedCalls ??= o.calls;
            await closeWindow(h.browser, o.chat);
          } else {
            const d = await openDialogTimed(h, main);
            dialog.push(d.figures);
            await closeWindow(h.browser, d.dialog);
          }
        }
      }

      const hostPss = [];
      const barePss = [];
      const hostUss = [];
      const bareUss = [];
      let size = null;
      let hostProcesses = null;
      let bareProcesses = null;
      for (let r = 0; r < ROUNDS; r++) {
        for (const which of r % 2 ? ['bare', 'host'] : ['host', 'bare']) {
          if (which === 'host') {
            const m = await hostExtraWindow(h, main, contacts);
            hostPss.push(m.perWindow);
            hostUss.push(m.privatePerWindow);
            hostProcesses = m.processes;
            size = m.size;
          } else {
            const s = size ?? { width: 480, height: 450, url: 'chat-window.html' };
            const m = await bareEngineExtraWindow(world.display.display, s.url, s, WINDOWS);
            barePss.push(m.perWindow);
            bareUss.push(m.privatePerWindow);
            bareProcesses = m.processes;
          }
        }
      }

      const pick = (rows, key) => spread(rows.map((x) => x[key]));
      const result = {
        date: new Date().toISOString(), rounds: ROUNDS, windows: WINDOWS, messages: MESSAGES,
        open: {
          doubleClickToListPaintedMs: pick(open, 'listPaintedMs'),
          dialogClickToFirstPaintMs: pick(dialog, 'firstPaintMs'),
          medianRatioToDialog: Math.round((pick(open, 'listPaintedMs').median / pick(dialog, 'firstPaintMs').median) * 100) / 100,
          conversation: {
            navigationMs: pick(open, 'navigationMs'), firstPaintMs: pick(open, 'firstPaintMs'),
            domContentLoadedMs: pick(open, 'domContentLoadedMs'), firstRequestMs: pick(open, 'firstRequestMs'),
            watcherLate: open.filter((o) => o.late).length, requestsOfTheFirstWindow: first.calls,
            requestsOfATimedWindow: timedCalls,
          },
          dialog: { navigationMs: pick(dialog, 'navigationMs') },
          firstOfSession: { conversation: first.figures, dialog: firstDialog.figures },
        },
        memory: {
          windowSize: size,
          hostPssPerExtraWindowMiB: spread(hostPss),
          bareEnginePssPerExtraWindowMiB: spread(barePss),
          hostPrivatePerExtraWindowMiB: spread(hostUss),
          bareEnginePrivatePerExtraWindowMiB: spread(bareUss),
          processesBeforeAndAfter: { host: hostProcesses, bareEngine: bareProcesses },
          medianRatioToBare: Math.round((spread(hostPss).median / spread(barePss).median) * 100) / 100,
        },
      };
      const row = (name, v, unit) => `${name.padEnd(44)} ${[v.min, v.median, v.max].map((x) => String(Math.round(x)).padStart(6)).join(' /')} ${unit}`;
      console.log(`${ROUNDS} rounds (min / median / max), ${MESSAGES} messages of history`);
      console.log(row('double click -> conversation list painted', pick(open, 'listPaintedMs'), 'ms'));
      console.log(row('reference: click -> dialog first paint', pick(dialog, 'firstPaintMs'), 'ms'));
      console.log(`ratio of medians ${result.open.medianRatioToDialog}`);
      console.log(row('PSS per extra conversation window', spread(hostPss), 'MiB'));
      console.log(row('reference: bare engine, same page and size', spread(barePss), 'MiB'));
      console.log(`ratio of medians ${result.memory.medianRatioToBare}`);
      console.log(JSON.stringify(result, null, 2));
      mkdirSync(path.join(root, 'bench/results'), { recursive: true });
      writeFileSync(path.join(root, 'bench/results/windows.json'), JSON.stringify(result, null, 2));
    } finally {
      await world.stop();
    }
  });
}
