// Receiver benchmark (not a test): how long a message takes from the sender's Enter to the receiver's
// screen, beside the event's own way from the sender's POST to the receiver's realtime socket, in the same run,
// for the same messages. Two real hosts on one display (two users who are contacts).
//
//   receiver, conversation open: Enter -> message drawn   (the receiver's conversation window has the focus;
//        the item holding the text is in the list and a frame with it has been painted)
//   receiver, main window: Enter -> toast drawn           (no conversation window open at the receiver; the
//        frame painted once the main window's ready toast window is shown with the text, or, for a toast that
//        got a window of its own, that window's first contentful paint)
//   reference for each: POST /api/messages leaving the sender's page -> the frame with that message arriving on
//        the receiving page's realtime socket.
//
// The sender types each message and its Enter into its conversation window (DevTools key events: the receiver's
// window keeps the window manager's focus). Times are read on each page's clock against the epoch
// (performance.timeOrigin), so two pages on one machine compare. Printed: min / median / max of each row and of
// its reference, the ratio of the medians beside the goal (at most 2), and where the time went. The run fails
// when a row is above its goal.
//
//   node bench/receiver/run.mjs [--rounds 15] [--toasts 6] [--profile 1]
//
// With --profile the receiver's conversation page is profiled through row 1 and the functions that took the
// most time of their own are printed (where event -> drawn goes).
//
// Runs in a private network namespace when root (the front end's fixed ports). Results also go to
// bench/results/receiver.json (not committed).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { isolate, startWorld } from '../../e2e/lib/world.mjs';
import { mouseClick, shot, twoUsersInConversation, typeKeys, pressKey, waitFor, waitSignedIn, windowLabels, windowPages, xWindows } from '../../e2e/lib/ui.mjs';
import { parseArgs, root, sleep, spread } from '../lib/util.mjs';

const args = parseArgs();
const ROUNDS = Number(args.rounds ?? process.env.BENCH_ROUNDS ?? 15);
const TOASTS = Number(args.toasts ?? process.env.BENCH_TOASTS ?? 6);
const PROFILE = !!args.profile;
const GOAL = 2;
const where = await isolate(import.meta.url, { timeout: 900000, needs: ['xdotool'] });

// In a receiving page, before its scripts: the arrival of each realtime frame that carries a benchmark text.
const stampFrames = () => {
  const Native = window.WebSocket;
  window.__frames = [];
  window.WebSocket = class extends Native {
    constructor(...rest) {
      super(...rest);
      // Registered before the client's own handler: it runs first.
      this.addEventListener('message', (event) => {
        if (typeof event.data !== 'string') return;
        const marker = event.data.match(/bench-\d+-\d+/);
        if (marker) window.__frames.push({ marker: marker[0], at: performance.timeOrigin + performance.now() });
      });
    }
  };
};

// In the sender's page: each Enter, and each POST of a message leaving (with its benchmark text).
const stampSender = () => {
  window.__sent = [];
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') window.__sent.push({ kind: 'enter', at: performance.timeOrigin + event.timeStamp });
  }, true);
  // The message queued (kept in the outbox): between the Enter and this, the composer; after it, the send's way out.
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (key, value) {
    if (String(key).startsWith('velmor.outbox:')) {
      const marker = String(value).match(/bench-\d+-\d+/);
      window.__sent.push({ kind: 'queued', marker: marker?.[0], at: performance.timeOrigin + performance.now() });
    }
    return setItem.call(this, key, value);
  };
  const native = window.fetch;
  window.fetch = function (input, init) {
    if (String(input).includes('/api/messages') && init?.method === 'POST') {
      const marker = String(init.body ?? '').match(/bench-\d+-\d+/);
      window.__sent.push({ kind: 'post', marker: marker?.[0], at: performance.timeOrigin + performance.now() });
    }
    return native.apply(this, arguments);
  };
};

// In the receiver's conversation window: when the text is in the list and a frame with it was painted.
const drawnAt = (marker) =>
  new Promise((resolve) => {
    const found = () => [...document.querySelectorAll('[data-testid=message-text]')].some((el) => el.textContent === marker);
    const done = () => requestAnimationFrame(() => setTimeout(() => resolve(performance.timeOrigin + performance.now()), 0));
    if (found()) return done();
    const observer = new MutationObserver(() => {
      if (!found()) return;
      observer.disconnect();
      done();
    });
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  });

const frameOf = (page, marker) =>
  waitFor(() => page.evaluate((m) => window.__frames.find((f) => f.marker === m)?.at ?? null, marker), { timeout: 20000, interval: 20, what: `the frame of ${marker}` });

async function sendOne(chatA, marker) {
  await chatA.evaluate(() => (window.__sent.length = 0));
  await typeKeys(chatA, marker, { delay: 5 });
  await pressKey(chatA, 'Enter');
  const sent = await waitFor(
    () => chatA.evaluate((m) => {
      const enter = window.__sent.find((s) => s.kind === 'enter');
      const post = window.__sent.find((s) => s.kind === 'post' && s.marker === m);
      const queued = window.__sent.find((s) => s.kind === 'queued' && s.marker === m);
      return enter && post ? { enter: enter.at, post: post.at, queued: queued?.at ?? enter.at } : null;
    }, marker),
    { timeout: 20000, interval: 10, what: `the POST of ${marker}` },
  );
  return sent;
}

// The toast windows' pages of the receiving host, by label: the ready one (kept hidden by the main window) and
// any made for a toast of their own.
const toastPages = (host) => windowPages(host, 'notification-');

// In the receiver's main window: when it asks its ready toast to show a message (its own clock).
const stampToastAsks = () => {
  window.__toastAsks = [];
  const events = window.__VELMOR__.event;
  const emitTo = events.emitTo;
  events.emitTo = (target, event, payload) => {
    if (event === 'toast-show') window.__toastAsks.push({ text: String(payload?.description ?? ''), at: performance.timeOrigin + performance.now() });
    return emitTo.call(events, target, event, payload);
  };
};

// In a toast page that is there before the message: when its window is shown holding the text, in a painted frame.
const watchToast = (marker) => {
  window.__toastDrawn = null;
  const seen = () => document.visibilityState === 'visible' && document.body.innerText.includes(marker);
  const done = () => {
    observer.disconnect();
    document.removeEventListener('visibilitychange', check);
    requestAnimationFrame(() => setTimeout(() => (window.__toastDrawn = { marker, at: performance.timeOrigin + performance.now() }), 0));
  };
  const check = () => seen() && done();
  const observer = new MutationObserver(check);
  observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  document.addEventListener('visibilitychange', check);
  check();
};

// The toast showing `marker`: the ready toast watched before the message (`watched`), or a window made for it
// (its first contentful paint; asked for at the time in its label).
const toastDrawn = async (b, marker, watched, mainB) =>
  waitFor(
    async () => {
      for (const { label, page } of await toastPages(b)) {
        const seen = watched.has(label)
          ? await page.evaluate((m) => (window.__toastDrawn?.marker === m ? { at: window.__toastDrawn.at } : null), marker).catch(() => null)
          : await page
              .evaluate((m) => {
                if (!document.body.innerText.includes(m)) return null;
                const paint = performance.getEntriesByName('first-contentful-paint')[0];
                return paint ? { at: performance.timeOrigin + paint.startTime } : null;
              }, marker)
              .catch(() => null);
        if (!seen) continue;
        if (!watched.has(label)) return { ...seen, ready: false, requested: Number(label.slice('notification-'.length)) };
        const ask = await mainB.evaluate((m) => window.__toastAsks.find((a) => a.text === m)?.at ?? null, marker);
        return { ...seen, ready: true, requested: ask };
      }
      return null;
    },
    { timeout: 30000, interval: 50, what: `the toast of ${marker}` },
  );

// Whether any toast is on screen (a toast made for one message is gone when it has closed).
const toastShowing = async (b) => {
  for (const { page } of await toastPages(b)) {
    if ((await page.evaluate(() => document.visibilityState).catch(() => 'hidden')) === 'visible') return true;
  }
  return false;
};

// The functions of a CPU profile with the most time of their own (idle and the program's own wait left out).
function printProfile(profile) {
  const gap = new Map();
  profile.samples.forEach((id, i) => gap.set(id, (gap.get(id) ?? 0) + (profile.timeDeltas[i + 1] ?? 0) / 1000));
  const self = new Map();
  for (const node of profile.nodes) {
    const { functionName, url, lineNumber } = node.callFrame;
    if (functionName === '(idle)' || functionName === '(program)') continue;
    const name = `${functionName || '(anonymous)'} ${url.split('/').pop()}:${lineNumber + 1}`;
    self.set(name, (self.get(name) ?? 0) + (gap.get(node.id) ?? 0));
  }
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  console.log(`receiver conversation page, busy ${Math.round(total)} ms over the rounds; most self time:`);
  for (const [name, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 15)) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${name}`);
}

const r1 = (v) => Math.round(v * 10) / 10;
const fmt = (s) => `${r1(s.min)} / ${r1(s.median)} / ${r1(s.max)}`;

if (where.run) {
  test('receiver: Enter -> drawn, beside POST -> event', { timeout: 850000 }, async () => {
    const world = await startWorld();
    try {
      const { b, chatA, chatB, mainB, alice, userA } = await twoUsersInConversation(world);
      const env = { ...process.env, DISPLAY: world.display.display };
      await chatA.evaluate(stampSender);
      for (const page of [chatB, mainB]) await page.evaluateOnNewDocument(stampFrames);
      await chatB.reload();
      await chatB.waitForSelector('[aria-label=Message]', { timeout: 60000 });
      await mainB.reload();
      await waitSignedIn(mainB, 60000);
      await waitFor(() => mainB.evaluate(() => !!document.querySelector('[data-testid=contact-list]')), { timeout: 60000, what: "B's contact list" });

      // Row 1: the receiver looks at the conversation (its window has the focus: no toast).
      const [winB] = xWindows(world.display.display, `^${alice.username}$`);
      spawnSync('xdotool', ['windowactivate', '--sync', winB], { env });
      await waitFor(() => chatB.evaluate(() => document.hasFocus()), { timeout: 10000, what: "B's conversation window focused" });
      await sendOne(chatA, 'bench-0-0'); // warm-up
      await chatB.evaluate(drawnAt, 'bench-0-0');
      const open = [];
      const profiler = PROFILE ? await chatB.target().createCDPSession() : null;
      if (profiler) {
        await profiler.send('Profiler.enable');
        await profiler.send('Profiler.setSamplingInterval', { interval: 200 });
        await profiler.send('Profiler.start');
      }
      for (let i = 1; i <= ROUNDS; i++) {
        const marker = `bench-1-${i}`;
        const drawn = chatB.evaluate(drawnAt, marker);
        const sent = await sendOne(chatA, marker);
        const at = await drawn;
        const frame = await frameOf(chatB, marker);
        open.push({ enterToDrawn: at - sent.enter, postToEvent: frame - sent.post, enterToQueued: sent.queued - sent.enter, queuedToPost: sent.post - sent.queued, eventToDrawn: at - frame });
        await sleep(300); // a person reads the line before typing the next
      }
      if (profiler) printProfile((await profiler.send('Profiler.stop')).profile);
      await shot(chatB, 'receiver-open');

      // Row 2: no conversation window at the receiver; each message raises a toast (one per toast's life).
      await mouseClick(chatB, 'button[aria-label=Close]');
      await waitFor(async () => !(await windowLabels(b)).includes(`chat-${userA.id}`), { timeout: 20000, what: "B's conversation window closed" });
      await mainB.evaluate(stampToastAsks);
      const toasts = [];
      for (let i = 1; i <= TOASTS; i++) {
        const marker = `bench-2-${i}`;
        const watched = new Set();
        for (const { label, page } of await toastPages(b)) {
          if (await page.evaluate(watchToast, marker).then(() => true, () => false)) watched.add(label);
        }
        const sent = await sendOne(chatA, marker);
        const toast = await toastDrawn(b, marker, watched, mainB);
        const frame = await frameOf(mainB, marker);
        toasts.push({ enterToDrawn: toast.at - sent.enter, postToEvent: frame - sent.post, eventToRequest: toast.requested - frame, requestToDrawn: toast.at - toast.requested, ready: toast.ready });
        if (i === 1) for (const { page } of await toastPages(b)) await shot(page, 'receiver-toast');
        // The toast goes by itself after 5 s; the next message comes after it.
        await waitFor(async () => !(await toastShowing(b)), { timeout: 20000, interval: 200, what: 'the toast gone' });
      }
      console.log(`toasts shown in the ready window: ${toasts.filter((t) => t.ready).length} of ${toasts.length}; asked -> drawn each (ms): ${toasts.map((t) => r1(t.requestToDrawn)).join(', ')}`);

      const rows = [
        { row: 'receiver, conversation open: Enter -> message drawn', samples: open, parts: ['enterToQueued', 'queuedToPost', 'eventToDrawn'] },
        { row: 'receiver, main window: Enter -> toast drawn', samples: toasts, parts: ['eventToRequest', 'requestToDrawn'] },
      ].map(({ row, samples, parts }) => {
        const subject = spread(samples.map((s) => s.enterToDrawn));
        const reference = spread(samples.map((s) => s.postToEvent));
        return {
          row,
          ms: subject,
          referencePostToEventMs: reference,
          ratio: Math.round((subject.median / reference.median) * 100) / 100,
          where: Object.fromEntries(parts.map((p) => [p, spread(samples.map((s) => s[p]))])),
        };
      });
      console.log(`${'row'.padEnd(54)}${'ms min / median / max'.padEnd(26)}${'POST -> event, same run'.padEnd(26)}ratio  goal`);
      for (const r of rows) {
        console.log(`${r.row.padEnd(54)}${fmt(r.ms).padEnd(26)}${fmt(r.referencePostToEventMs).padEnd(26)}${String(r.ratio).padEnd(7)}<= ${GOAL}`);
        console.log(`    where: ${Object.entries(r.where).map(([k, v]) => `${k} ${fmt(v)}`).join('; ')}`);
      }
      mkdirSync(path.join(root, 'bench/results'), { recursive: true });
      writeFileSync(path.join(root, 'bench/results/receiver.json'), JSON.stringify({ date: new Date().toISOString(), rounds: ROUNDS, toasts: TOASTS, rows }, null, 2));
      for (const r of rows) assert.ok(r.ratio <= GOAL, `${r.row}: ${r.ratio}x POST -> event, goal at most ${GOAL}x`);
    } finally {
      await world.stop();
    }
  });
}
