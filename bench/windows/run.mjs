// Conversation-window benchmark (not a test), on the real host under Xvfb:
//  1. open: double click on a contact -> the conversation window painted with its history, for a first open
//     (a contact whose window this host never opened: the conversation is looked up first) and a re-open,
//     beside a dialog window (Add a Contact: click -> painted with its form) in the same run. Both sides end
//     at the same point: the first frame painted after what the window is opened for is in its page,
//     watched from the creation of the window's document.
//  2. memory: PSS (summed over the host's processes) of each extra conversation window, beside the bare
//     engine (bench/startup's minimal program) opening the same page in as many windows of the same size.
// Alternating rounds, min/median/max. Fails when an open takes more than BENCH_GOAL (1.5) times the dialog.
//
//   VELMOR_E2E_VERBOSE=1 [BENCH_ROUNDS=5] [BENCH_WINDOWS=3] [BENCH_MESSAGES=20] [BENCH_GOAL=1.5] [BENCH_MEMORY=0] \
//     node bench/windows/run.mjs
//
// Needs the bare engine program: configure the build with -DVELMOR_BENCH=ON. Runs in a private network
// namespace when root (the front end's fixed ports). Results also go to
// bench/results/windows.json (not committed).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { isolate, startWorld } from '../../e2e/lib/world.mjs';
import { befriend, doubleClickContact, mouseClick, newAccount, registerViaUi, shot } from '../../e2e/lib/ui.mjs';
import { sleep, waitFor } from '../../e2e/lib/host-launch.mjs';
import { api } from '../../e2e/lib/server-harness.mjs';
import { buildDir, repoRoot as root } from '../../e2e/lib/paths.mjs';
import { processTree, spread, treeMemory } from '../lib/util.mjs';
import { closeWindow, nextPage, stampNext, watchPainted } from './pages.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
const WINDOWS = Number(process.env.BENCH_WINDOWS ?? 3);
const MESSAGES = Number(process.env.BENCH_MESSAGES ?? 20);
const GOAL = Number(process.env.BENCH_GOAL ?? 1.5);
// BENCH_MEMORY=0 times the opens only.
const MEMORY = process.env.BENCH_MEMORY !== '0';
const SETTLE_MS = 3000;
const LIST_ITEMS = '[data-testid=message-list] [data-testid=message-item]';
const DIALOG_FORM = '[data-testid=wizard-page-1] input';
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

// Double click -> the window painted with its history, with where the time went (ms after the double click).
async function openConversationTimed(h, main, contact) {
  const browser = h.browser;
  await main.evaluate(stampNext, 'dblclick');
  const pending = nextPage(browser, `contactUserId=${contact.id}`, [watchPainted, LIST_ITEMS, MESSAGES]);
  await doubleClickContact(main, contact.username);
  const chat = await pending;
  await chat.waitForFunction(() => window.__bench.painted > 0, { timeout: 60000, polling: 20 });
  const input = await main.evaluate(() => window.__benchInput);
  const { painted, late } = await chat.evaluate(() => window.__bench);
  const t = await chat.evaluate(pageTimes);
  return {
    chat,
    calls: t.calls,
    figures: {
      paintedMs: painted - input, late, navigationMs: t.navigation - input, firstPaintMs: t.firstPaint - input,
      domContentLoadedMs: t.domContentLoaded - input, firstRequestMs: t.firstRequest - input,
    },
  };
}

// Click on Add a Contact -> the dialog window painted with its form, to the same end point.
async function openDialogTimed(h, main) {
  await main.evaluate(stampNext, 'click');
  const pending = nextPage(h.browser, 'add-contact.html', [watchPainted, DIALOG_FORM, 1]);
  await mouseClick(main, 'button', 'Add a Contact');
  const dialog = await pending;
  await dialog.waitForFunction(() => window.__bench.painted > 0, { timeout: 60000, polling: 20 });
  const input = await main.evaluate(() => window.__benchInput);
  const { painted, late } = await dialog.evaluate(() => window.__bench);
  const t = await dialog.evaluate(pageTimes);
  return { dialog, figures: { paintedMs: painted - input, late, firstPaintMs: t.firstPaint - input, navigationMs: t.navigation - input } };
}

// A new contact of `owner` with `count` messages in their conversation. Every reply is checked: a refusal
// stops the benchmark with its text (the world's server runs without send limits).
async function seededContact(server, owner, name, count) {
  const account = newAccount(name);
  const reg = await api(server, 'POST', '/api/auth/register', { body: { username: account.username, email: account.email, password: account.password } });
  if (!reg.body?.success) throw new Error(`register: ${reg.text}`);
  const { tokenA, userB } = await befriend(server, owner, account);
  const conv = await api(server, 'POST', '/api/conversations', { token: tokenA, body: { type: 'one_on_one', participantIds: [userB.id] } });
  if (conv.status >= 300 || !conv.body?.data?.conversation) throw new Error(`conversation: ${conv.status} ${conv.text}`);
  const conversationId = conv.body.data.conversation.id;
  for (let m = 0; m < count; m++) {
    const sent = await api(server, 'POST', '/api/messages', { token: tokenA, body: { conversationId, content: `message ${m + 1} of a conversation with some history` } });
    if (sent.status >= 300) throw new Error(`message ${m + 1}: ${sent.status} ${sent.text}`);
  }
  return { ...account, id: userB.id };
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
    // Seeding goes faster than a person sends: the server's send limits are off, and every reply is checked.
    const world = await startWorld({ serverArgs: ['--limit-messages', 'off'] });
    try {
      const owner = newAccount('bench');
      const h = await world.host('bench');
      const main = await h.pageFor('main');
      await registerViaUi(main, owner);
      await sleep(5000); // the live feeds join a moment after sign-in
      const contacts = [];
      for (let i = 0; i < WINDOWS; i++) contacts.push(await seededContact(world.server, owner, `peer${i}`, MESSAGES));
      // One contact per first open (and one for the warm-up): a window this host never opened.
      const fresh = [];
      for (let i = 0; i <= ROUNDS; i++) fresh.push(await seededContact(world.server, owner, `new${i}`, MESSAGES));

      // Warm-up (the first window of a session loads its scripts from disk), kept apart.
      const first = await openConversationTimed(h, main, fresh.pop());
      await shot(first.chat, 'conversation-window'); // with VELMOR_SHOTS_DIR set
      await closeWindow(h.browser, first.chat);
      const firstDialog = await openDialogTimed(h, main);
      await closeWindow(h.browser, firstDialog.dialog);
      // The re-opened contact's window has been open once.
      await closeWindow(h.browser, (await openConversationTimed(h, main, contacts[0])).chat);

      const firstOpen = [];
      const reopen = [];
      const dialog = [];
      let timedCalls = null;
      let firstOpenCalls = null;
      const kinds = ['first', 'reopen', 'dialog'];
      for (let r = 0; r < ROUNDS; r++) {
        for (let k = 0; k < kinds.length; k++) {
          const which = kinds[(k + r) % kinds.length];
          await sleep(1000);
          if (which === 'dialog') {
            const d = await openDialogTimed(h, main);
            dialog.push(d.figures);
            await closeWindow(h.browser, d.dialog);
          } else {
            const o = await openConversationTimed(h, main, which === 'first' ? fresh[r] : contacts[0]);
            (which === 'first' ? firstOpen : reopen).push(o.figures);
            if (which === 'first') firstOpenCalls ??= o.calls;
            else timedCalls ??= o.calls;
            await closeWindow(h.browser, o.chat);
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
      for (let r = 0; MEMORY && r < ROUNDS; r++) {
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
      const ratio = (a, b) => Math.round((a.median / b.median) * 100) / 100;
      const dialogPainted = pick(dialog, 'paintedMs');
      const phases = (rows) => ({
        navigationMs: pick(rows, 'navigationMs'), firstPaintMs: pick(rows, 'firstPaintMs'),
        domContentLoadedMs: pick(rows, 'domContentLoadedMs'), firstRequestMs: pick(rows, 'firstRequestMs'),
        watcherLate: rows.filter((o) => o.late).length,
      });
      const result = {
        date: new Date().toISOString(), rounds: ROUNDS, windows: WINDOWS, messages: MESSAGES, goal: GOAL,
        open: {
          firstOpenToPaintedMs: pick(firstOpen, 'paintedMs'),
          reopenToPaintedMs: pick(reopen, 'paintedMs'),
          dialogClickToPaintedMs: dialogPainted,
          firstOpenMedianRatioToDialog: ratio(pick(firstOpen, 'paintedMs'), dialogPainted),
          reopenMedianRatioToDialog: ratio(pick(reopen, 'paintedMs'), dialogPainted),
          firstOpen: { ...phases(firstOpen), requests: firstOpenCalls },
          reopen: { ...phases(reopen), requests: timedCalls },
          dialog: { navigationMs: pick(dialog, 'navigationMs'), firstPaintMs: pick(dialog, 'firstPaintMs'), watcherLate: dialog.filter((d) => d.late).length },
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
      const row = (name, v, unit) => `${name.padEnd(52)} ${[v.min, v.median, v.max].map((x) => String(Math.round(x)).padStart(6)).join(' /')} ${unit}`;
      console.log(`${ROUNDS} rounds (min / median / max), ${MESSAGES} messages of history`);
      console.log(row('double click -> conversation painted, first open', result.open.firstOpenToPaintedMs, 'ms'));
      console.log(row('double click -> conversation painted, re-open', result.open.reopenToPaintedMs, 'ms'));
      console.log(row('reference: click -> dialog painted (same end point)', dialogPainted, 'ms'));
      console.log(`ratio of medians: first open ${result.open.firstOpenMedianRatioToDialog}, re-open ${result.open.reopenMedianRatioToDialog} (goal <= ${GOAL})`);
      if (MEMORY) {
        console.log(row('PSS per extra conversation window', spread(hostPss), 'MiB'));
        console.log(row('reference: bare engine, same page and size', spread(barePss), 'MiB'));
        console.log(`ratio of medians ${result.memory.medianRatioToBare}`);
      }
      console.log(JSON.stringify(result, null, 2));
      mkdirSync(path.join(root, 'bench/results'), { recursive: true });
      writeFileSync(path.join(root, 'bench/results/windows.json'), JSON.stringify(result, null, 2));
      assert.ok(result.open.firstOpenMedianRatioToDialog <= GOAL, `a first open takes ${result.open.firstOpenMedianRatioToDialog}x the dialog (goal ${GOAL}x)`);
      assert.ok(result.open.reopenMedianRatioToDialog <= GOAL, `a re-open takes ${result.open.reopenMedianRatioToDialog}x the dialog (goal ${GOAL}x)`);
    } finally {
      await world.stop();
    }
  });
}
