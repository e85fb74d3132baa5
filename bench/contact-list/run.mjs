// Contact-list benchmark (not a test): a user with 500 and then one with 5,000 contacts signs in on the
// real host, the Sign In button clicked with the window system's pointer (xdotool); measured from the
// click to the list painted, with the longest main-thread task and the number of contact list requests,
// beside its floor in the same document, alternating, min/median/max: the same sign-in request and each
// list request the sign-in made, sent once, their replies read, then the rows in view as static HTML
// painted. Both sides thus include the requests as the user meets them.
// "Painted": the list draws only the rows near its visible part, so it counts as painted when its section
// headers count every contact and its visible part is filled with rows, in a painted frame. After each
// round, untimed, the list is scrolled to its end, which must show the last contact.
// The floor's rows are those the list shows in its visible part (its headers and rows as drawn, the rows
// out of view left out): what a user sees painted, with nothing of the program's work behind it.
// Then one presence change of a user who is not a contact: requests and main-thread time it costs.
// Last, a flood of presence changes: `--flooders` more contacts (real accounts) turn offline and online
// again as fast as `--flood-rate` changes a second in all, for `--flood-seconds`, while the DevTools
// evaluate round trip of the main window is sampled every ~100 ms; with its longest task, the main-thread
// time in long tasks, the contact-list requests, and the time from the last change to the list showing it.
//
//   VELMOR_E2E_VERBOSE=1 node bench/contact-list/run.mjs [--contacts 500,5000] [--rounds 5] [--profile 1]
//       [--flooders 40] [--flood-rate 200] [--flood-seconds 10]
//
// As root the file runs again in a network namespace, which does not see these options: there, set
// BENCH_CONTACTS, BENCH_ROUNDS, BENCH_FLOODERS, BENCH_FLOOD_RATE and BENCH_FLOOD_SECONDS instead.
// The presence floods run with the largest list only. The run fails when a list's sign-in takes more
// than 2× its floor (the goal: sign-in with 5,000 contacts one fetch and no long task, at its floor).
//
// Runs in a private network namespace when root (the front end's fixed ports). Results also go to
// bench/results/contact-list.json (not committed).
import { test } from 'node:test';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { isolate, startWorld } from '../../e2e/lib/world.mjs';
import { apiSession, befriend, newAccount, shot, signOutFromMenu, waitSignedIn, waitText, xClick } from '../../e2e/lib/ui.mjs';
import { sleep } from '../../e2e/lib/wait.mjs';
import { api } from '../../e2e/lib/server-harness.mjs';
import { poster } from '../../e2e/lib/flood.mjs';
import { parseArgs, spread, userWithContacts } from '../lib/util.mjs';
import { sampleEvaluate } from '../../e2e/lib/responsiveness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const args = parseArgs();
const PROFILE = args.profile ?? process.env.BENCH_PROFILE;
const CONTACT_COUNTS = String(args.contacts ?? process.env.BENCH_CONTACTS ?? '500,5000').split(',').map(Number);
const CONTACTS = Math.max(...CONTACT_COUNTS);
const ROUNDS = Number(args.rounds ?? process.env.BENCH_ROUNDS ?? 5);
const FLOODERS = Number(args.flooders ?? process.env.BENCH_FLOODERS ?? 40);
const FLOOD_RATE = Number(args['flood-rate'] ?? process.env.BENCH_FLOOD_RATE ?? 200);
const FLOOD_SECONDS = Number(args['flood-seconds'] ?? process.env.BENCH_FLOOD_SECONDS ?? 10);
const where = await isolate(import.meta.url, { timeout: 900000 });

// Installed before the sign-in form is filled: the clock starts at the Sign In click; long tasks from then
// on, and the moment the list shows every section's count and a filled visible part, painted.
const watchList = (count) => {
  // The observers of an earlier round stop.
  for (const observer of window.__benchObservers ?? []) observer.disconnect();
  window.__benchObservers = [];
  window.__bench = { longest: 0, done: 0, start: 0, requests: [] };
  const onClick = (event) => {
    const button = event.target instanceof Element ? event.target.closest('button') : null;
    if (!button || button.textContent.trim() !== 'Sign In') return;
    window.__bench.start = event.timeStamp;
    document.removeEventListener('click', onClick, true);
    requestAnimationFrame(check);
  };
  document.addEventListener('click', onClick, true);
  const longTasks = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      if (window.__bench.start && e.startTime + e.duration >= window.__bench.start) {
        window.__bench.longest = Math.max(window.__bench.longest, e.duration);
      }
    }
  });
  longTasks.observe({ type: 'longtask' });
  // The requests the sign-in makes, from the click until the list is painted.
  const requests = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      if (!window.__bench.start || window.__bench.done || e.startTime < window.__bench.start) continue;
      if (e.initiatorType === 'fetch' || e.initiatorType === 'xmlhttprequest') window.__bench.requests.push(e.name);
    }
  });
  requests.observe({ type: 'resource' });
  window.__benchObservers.push(longTasks, requests);
  const counted = (key) => Number(/\((\d+)\)/.exec(document.querySelector(`[data-testid=group-header-${key}]`)?.textContent ?? '')?.[1] ?? -1);
  const filled = () => {
    const list = document.querySelector('[data-testid=contact-list]');
    if (!list) return false;
    const r = list.getBoundingClientRect();
    // The list's visible part, top to bottom, shows a header or a row at every 18 px.
    for (let y = r.top + 4; y < r.bottom - 1; y += 18) {
      const at = document.elementFromPoint(r.left + 40, y);
      if (!at?.closest('[data-testid=contact-row], [data-testid^=group-header-]')) return false;
    }
    return true;
  };
  const check = () => {
    if (counted('online') + counted('offline') === count && filled()) {
      requestAnimationFrame(() => setTimeout(() => { window.__bench.done = performance.now(); }, 0));
    } else {
      requestAnimationFrame(check);
    }
  };
};

// Untimed: scrolled to its end, the list shows its last row; its name.
const lastRowAtEnd = async () => {
  const list = document.querySelector('[data-testid=contact-list]');
  list.scrollTop = list.scrollHeight;
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const r = list.getBoundingClientRect();
  const row = document.elementFromPoint(r.left + 40, r.bottom - 4)?.closest('[data-testid=contact-row]');
  const name = row?.querySelector('span.truncate')?.textContent ?? null;
  list.scrollTop = 0;
  return name;
};

// The list as it shows now, as static HTML: its headers and the rows in its visible part, those out of
// view left out.
const listInViewHtml = () => {
  const list = document.querySelector('[data-testid=contact-list]');
  const view = list.getBoundingClientRect();
  const copy = list.cloneNode(true);
  const drawn = [...list.querySelectorAll('[data-testid=contact-row]')];
  const copies = [...copy.querySelectorAll('[data-testid=contact-row]')];
  drawn.forEach((row, i) => {
    const r = row.getBoundingClientRect();
    if (r.bottom <= view.top || r.top >= view.bottom) copies[i].remove();
  });
  return copy.outerHTML;
};

// The floor of a sign-in: the sign-in request, then each list request of the real sign-in once, their
// replies read, then the list's rows as static HTML in the same document, over everything, until painted.
const staticFloor = async ({ html, signIn, lists }) => {
  const start = performance.now();
  const reply = await fetch(signIn.url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(signIn.body) });
  const token = JSON.parse(await reply.text()).data.token;
  await Promise.all(lists.map((url) => fetch(url, { headers: { Authorization: `Bearer ${token}` } }).then((r) => r.text()).then(JSON.parse)));
  const holder = document.createElement('div');
  holder.style.cssText = 'position:fixed;inset:0;z-index:99999;background:#fff;overflow-y:auto';
  holder.innerHTML = html;
  document.body.appendChild(holder);
  void holder.offsetHeight;
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => {
    const ms = performance.now() - start;
    holder.remove();
    resolve(ms);
  }, 0)));
};

// What the contact list reads when the user signs in (the news ticker and the header read their own).
const isListRead = (url) => /\/api\/(contacts|contact-groups|bots|conversations\/unread-counts)/.test(url);
const isContactList = (url) => /\/api\/contacts\?status=accepted$/.test(url);

// The count a section header shows, -1 without one.
const sectionCount = (page, key) =>
  page.evaluate((k) => Number(/\((\d+)\)/.exec(document.querySelector(`[data-testid=group-header-${k}]`)?.textContent ?? '')?.[1] ?? -1), key);

// Watches the main thread and the contact-list requests of the page from now on.
const watchFlood = () => {
  // The observers of an earlier flood stop.
  for (const observer of window.__floodObservers ?? []) observer.disconnect();
  window.__floodObservers = [];
  window.__flood = { longest: 0, longTaskMs: 0, longTasks: 0, fetches: 0, lastFetch: 0, longestFrame: 0, frames: 0 };
  const flood = window.__flood;
  // The longest time between two animation frames: what a stalled main thread looks like on screen.
  let last = performance.now();
  const frame = (at) => {
    window.__flood.longestFrame = Math.max(window.__flood.longestFrame, at - last);
    window.__flood.frames += 1;
    last = at;
    if (!flood.stopped) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  // Layout reads of the page (the list's own measuring among them): how many, and the time they took,
  // which includes any layout they forced.
  window.__flood.layoutReads = 0;
  window.__flood.layoutReadMs = 0;
  const read = Element.prototype.getBoundingClientRect;
  Element.prototype.getBoundingClientRect = function getBoundingClientRect() {
    const at = performance.now();
    try {
      return read.call(this);
    } finally {
      window.__flood.layoutReads += 1;
      window.__flood.layoutReadMs += performance.now() - at;
    }
  };
  window.__flood.restore = () => {
    Element.prototype.getBoundingClientRect = read;
  };
  const longTasks = new PerformanceObserver((l) => {
    for (const e of l.getEntries()) {
      flood.longest = Math.max(flood.longest, e.duration);
      flood.longTaskMs += e.duration;
      flood.longTasks += 1;
    }
  });
  longTasks.observe({ type: 'longtask' });
  const requests = new PerformanceObserver((l) => {
    for (const e of l.getEntries()) {
      if (!/\/api\/contacts\?status=accepted$/.test(e.name)) continue;
      flood.fetches += 1;
      flood.lastFetch = performance.now();
    }
  });
  requests.observe({ type: 'resource' });
  window.__floodObservers.push(longTasks, requests);
};

// `FLOODERS` more contacts, online. Then two floods of their presence changes: turning offline and online
// again (their rows move between sections), and busy and online again (only their dots change).
async function presenceFloods(world, main, account, seeded) {
  const flooders = [];
  for (let i = 0; i < FLOODERS; i++) {
    // Named to sort first: their rows are the ones in view at the top of the list.
    const flooder = newAccount('aflood');
    await api(world.server, 'POST', '/api/auth/register', { body: { username: flooder.username, email: flooder.email, password: flooder.password } });
    const { tokenA } = await befriend(world.server, flooder, account);
    flooders.push(tokenA);
  }
  const online = seeded - Math.floor(seeded / 2) + FLOODERS;
  const deadline = performance.now() + 120000;
  while ((await sectionCount(main, 'online')) !== online) {
    if (performance.now() > deadline) throw new Error(`the list does not show ${online} online`);
    await sleep(200);
  }
  return {
    moving: await presenceFlood(world, main, flooders, online, 'offline'),
    inPlace: await presenceFlood(world, main, flooders, online, 'busy'),
  };
}

// The flooders turn `away` and online again, `FLOOD_RATE` changes a second in all, for `FLOOD_SECONDS`;
// each ends online. Measured in the main window from the first change until the list shows the last.
async function presenceFlood(world, main, flooders, online, away) {
  await main.evaluate(watchFlood);
  const perFlooder = Math.max(2, 2 * Math.round((FLOOD_RATE * FLOOD_SECONDS) / FLOODERS / 2));
  const gapMs = (FLOODERS * 1000) / FLOOD_RATE;
  const stopSampling = sampleEvaluate({ main });
  const started = performance.now();
  let sent = 0;
  let refused = 0;
  await Promise.all(flooders.map(async (token, f) => {
    const send = poster(world.server.apiUrl, token, 1);
    for (let k = 0; k < perFlooder; k++) {
      // Each flooder's changes are spread over the time, the flooders interleaved.
      const due = started + (k + f / FLOODERS) * gapMs;
      const wait = due - performance.now();
      if (wait > 0) await sleep(wait);
      const { status } = await send('/api/users/presence', { presenceStatus: k % 2 === 0 ? away : 'online' }, 'PUT');
      if (status === 200) sent += 1;
      else refused += 1;
    }
    send.close();
  }));
  const sentSeconds = (performance.now() - started) / 1000;
  const lastSent = performance.now();
  // The list shows the last change once it counts everyone online again and has read the list since.
  const settledBy = performance.now() + 120000;
  for (;;) {
    const [count, state] = await Promise.all([sectionCount(main, 'online'), main.evaluate(() => window.__flood)]);
    const quiet = state.lastFetch > 0 && (await main.evaluate(() => performance.now() - window.__flood.lastFetch)) > 1000;
    if (count === online && quiet) break;
    if (performance.now() > settledBy) throw new Error(`the list shows ${count} online, not ${online}, after the flood`);
    await sleep(100);
  }
  const settled = (performance.now() - lastSent) / 1000;
  await sleep(500); // long tasks are reported a moment late
  const evaluate = (await stopSampling()).main;
  const cost = await main.evaluate(() => {
    window.__flood.stopped = true;
    window.__flood.restore();
    const { restore, ...figures } = window.__flood;
    return figures;
  });
  return {
    flooders: FLOODERS, statuses: [away, 'online'], changesSent: sent, refused, sendSeconds: Math.round(sentSeconds * 10) / 10,
    sendRatePerSecond: Math.round(sent / sentSeconds),
    evaluateMs: evaluate, longestTaskMs: Math.round(cost.longest), longTaskMs: Math.round(cost.longTaskMs), longTasks: cost.longTasks,
    longestFrameGapMs: Math.round(cost.longestFrame), layoutReads: cost.layoutReads, layoutReadMs: Math.round(cost.layoutReadMs),
    contactListFetches: cost.fetches, settledAfterLastChangeSeconds: Math.round(settled * 10) / 10,
  };
}

// The functions of a CPU profile with the most time of their own, in ms: "name (file:line) ms".
function heaviest(profile, top = 12) {
  const self = new Map();
  const dt = new Map(profile.samples.map((id, i) => [i, profile.timeDeltas[i] ?? 0]));
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  profile.samples.forEach((id, i) => {
    const f = byId.get(id).callFrame;
    const key = `${f.functionName || '(anonymous)'} (${f.url.split('/').pop()}:${f.lineNumber + 1})`;
    self.set(key, (self.get(key) ?? 0) + dt.get(i) / 1000);
  });
  return [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, top).map(([k, ms]) => `${k} ${ms.toFixed(0)} ms`);
}

// The user types the address and password and clicks Sign In with the window system's pointer.
async function signInByPointer(main, display, account) {
  await waitText(main, 'Get a new account');
  await main.click('#signin-email', { clickCount: 3 });
  await main.type('#signin-email', account.email);
  await main.click('#signin-password', { clickCount: 3 });
  await main.type('#signin-password', account.password);
  await xClick(display, 'Velmor Messenger', main, 'button', 'Sign In');
  await waitSignedIn(main);
}

// A user with `count` contacts signs in `ROUNDS` times, each sign-in beside its floor.
async function signInRounds(world, count) {
  const { account, host: h, main } = await userWithContacts(world, 'bench', count);
  // Absent contacts are the odd ones, by name: the Offline section, last in the list, ends with the last.
  const lastName = `Contact ${String(count % 2 === 0 ? count - 1 : count - 2).padStart(5, '0')}`;
  const signIn = [];
  const longest = [];
  const floor = [];
  const contactFetches = [];
  let html = '';
  let floorRequests = null;
  let profile = null;
  for (let r = 0; r < ROUNDS; r++) {
    await signOutFromMenu(main);
    await main.evaluate(watchList, count);
    // `--profile`: the main page's JavaScript profile of the first sign-in, its heaviest functions printed.
    const profiler = PROFILE && r === 0 ? await main.createCDPSession() : null;
    if (profiler) {
      await profiler.send('Profiler.enable');
      await profiler.send('Profiler.setSamplingInterval', { interval: 200 });
      await profiler.send('Profiler.start');
    }
    await signInByPointer(main, world.display.display, account);
    await main.waitForFunction(() => window.__bench.done > 0, { timeout: 120000, polling: 100 });
    if (profiler) {
      profile = heaviest((await profiler.send('Profiler.stop')).profile);
      await profiler.detach().catch(() => {});
    }
    await sleep(500); // long tasks are reported a moment late
    const b = await main.evaluate(() => ({ ms: window.__bench.done - window.__bench.start, longest: window.__bench.longest, requests: window.__bench.requests }));
    signIn.push(b.ms);
    longest.push(b.longest);
    contactFetches.push(b.requests.filter(isContactList).length);
    if (!floorRequests) {
      const signInUrl = b.requests.find((url) => url.includes('/api/auth/login'));
      if (!signInUrl) throw new Error(`no sign-in request among ${b.requests.join(', ')}`);
      // Each list the sign-in read, once (the session's own requests are the hosted client's).
      const lists = [...new Set(b.requests.filter(isListRead))];
      floorRequests = { signIn: { url: signInUrl, body: { email: account.email, password: account.password } }, lists };
    }
    if (!html) {
      html = await main.evaluate(listInViewHtml);
      await shot(main, `contact-list-${count}`); // with VELMOR_SHOTS_DIR set
    }
    const last = await main.evaluate(lastRowAtEnd);
    if (last !== lastName) throw new Error(`the end of the list shows ${last}, not ${lastName}`);
    floor.push(await main.evaluate(staticFloor, { html, ...floorRequests }));
  }
  return {
    host: h, main, account,
    figures: {
      contacts: count,
      heaviestFunctions: profile,
      signInToListPaintedMs: spread(signIn), longestTaskMs: spread(longest), contactListFetches: contactFetches,
      floorMs: spread(floor), floorRequests: floorRequests.lists.map((url) => new URL(url).pathname + new URL(url).search),
      medianRatioToFloor: Math.round((spread(signIn).median / spread(floor).median) * 100) / 100,
    },
  };
}

if (where.run) {
  test(`contact lists of ${CONTACT_COUNTS.join(' and ')}`, { timeout: 1500000 }, async () => {
    // A world of its own for each list size (the seeded contacts have fixed names); the last stays for
    // what follows.
    let world = null;
    try {
      const lists = [];
      let last = null;
      for (const count of [...CONTACT_COUNTS].sort((a, b) => a - b)) {
        await world?.stop();
        world = await startWorld();
        last = await signInRounds(world, count);
        lists.push(last.figures);
      }
      const { main, account } = last;
      // One presence change of someone who is in no list: what it costs the signed-in window.
      await sleep(1000);
      await main.evaluate(() => {
        window.__bench = { longest: 0, requests: 0 };
        new PerformanceObserver((l) => {
          for (const e of l.getEntries()) window.__bench.longest = Math.max(window.__bench.longest, e.duration);
        }).observe({ type: 'longtask' });
        new PerformanceObserver((l) => {
          for (const e of l.getEntries()) if (e.name.includes('/api/contacts')) window.__bench.requests++;
        }).observe({ type: 'resource' });
      });
      const stranger = newAccount('strg');
      await api(world.server, 'POST', '/api/auth/register', { body: { username: stranger.username, email: stranger.email, password: stranger.password } });
      const s = await apiSession(world.server, stranger, 'online');
      await api(world.server, 'PUT', '/api/users/presence', { token: s.token, body: { presenceStatus: 'busy' } });
      await sleep(3000);
      const strangerCost = await main.evaluate(() => window.__bench);
      const floods = FLOODERS > 0 ? await presenceFloods(world, main, account, CONTACTS) : {};
      const result = {
        date: new Date().toISOString(), lists,
        strangerPresenceChange: { contactRequests: strangerCost.requests, longestTaskMs: strangerCost.longest },
        presenceFloods: floods,
      };
      const row = (name, v) => `${name.padEnd(34)} ${[v.min, v.median, v.max].map((x) => String(Math.round(x)).padStart(6)).join(' /')} ms`;
      for (const l of lists) {
        console.log(`${l.contacts} contacts, ${ROUNDS} rounds (min / median / max)`);
        console.log(row('  Sign In click -> list painted', l.signInToListPaintedMs));
        console.log(row('  floor: same requests + rows in view', l.floorMs));
        console.log(`  ratio of medians ${l.medianRatioToFloor}; longest task ${row('', l.longestTaskMs).trim()}; contact list fetches per sign-in ${l.contactListFetches.join(', ')}`);
        if (l.heaviestFunctions) console.log(`  heaviest functions of the first sign-in (self time): ${l.heaviestFunctions.join('; ')}`);
      }
      for (const [kind, flood] of Object.entries(floods)) {
        const e = flood.evaluateMs;
        console.log(`presence flood, ${kind} (${flood.statuses.join('/')}): ${flood.changesSent} changes of ${FLOODERS} contacts in ${flood.sendSeconds} s; evaluate p50 ${Math.round(e.p50)} / p99 ${Math.round(e.p99)} / max ${Math.round(e.max)} ms; longest task ${flood.longestTaskMs} ms, ${flood.longTaskMs} ms in long tasks, longest frame gap ${flood.longestFrameGapMs} ms; ${flood.layoutReads} layout reads taking ${flood.layoutReadMs} ms; ${flood.contactListFetches} list requests; shown ${flood.settledAfterLastChangeSeconds} s after the last`);
      }
      console.log(JSON.stringify(result, null, 2));
      mkdirSync(path.join(root, 'bench/results'), { recursive: true });
      writeFileSync(path.join(root, 'bench/results/contact-list.json'), JSON.stringify(result, null, 2));
      const slow = lists.filter((l) => l.medianRatioToFloor > 2);
      if (slow.length > 0) throw new Error(`sign-in above 2× its floor: ${slow.map((l) => `${l.contacts} contacts ${l.medianRatioToFloor}×`).join(', ')}`);
    } finally {
      await world?.stop();
    }
  });
}
