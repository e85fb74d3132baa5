// Contact-list benchmark (not a test): a user with 5,000 contacts signs in on the real host; measured
// from the Sign In click to the list painted with every row, with the longest main-thread task, beside
// the same rows as static HTML put into the same document (the floor), alternating, min/median/max.
// Then one presence change of a user who is not a contact: requests and main-thread time it costs.
//
//   VELMOR_E2E_VERBOSE=1 node bench/contact-list/run.mjs [--contacts 5000] [--rounds 3]
//
// Runs in a private network namespace when root (the front end's fixed ports). Results also go to
// bench/results/contact-list.json (not committed).
import { test } from 'node:test';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { isolate, startWorld } from '../../e2e/lib/world.mjs';
import { apiSession, newAccount, registerViaUi, shot, signInViaUi, signOutFromMenu } from '../../e2e/lib/ui.mjs';
import { sleep } from '../../e2e/lib/host-launch.mjs';
import { api } from '../../e2e/lib/server-harness.mjs';
import { parseArgs, spread } from '../lib/util.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const args = parseArgs();
const CONTACTS = Number(args.contacts ?? process.env.BENCH_CONTACTS ?? 5000);
const ROUNDS = Number(args.rounds ?? process.env.BENCH_ROUNDS ?? 3);
const where = await isolate(import.meta.url, { timeout: 900000 });

// Half present, half absent, every one an accepted contact both ways.
function seed(dbFile, ownerId, count) {
  const script = `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], timeout=30)
owner, n = sys.argv[2], int(sys.argv[3])
t = '2026-01-01T00:00:00.000Z'
db.executemany("INSERT INTO users (id, email, username, display_name, personal_message, presence_status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
  [(f'seed-{i}', f'seed{i}@bench.test', f'seed_{i}', f'Contact {i:05d}', 'a personal message' if i % 3 == 0 else '', 'online' if i % 2 == 0 else 'offline', t, t) for i in range(n)])
db.executemany("INSERT INTO contacts (id, user_id, contact_user_id, status, created_at, updated_at) VALUES (?, ?, ?, 'accepted', ?, ?)",
  [(f'k-{i}', owner, f'seed-{i}', t, t) for i in range(n)] + [(f'r-{i}', f'seed-{i}', owner, t, t) for i in range(n)])
db.execute("INSERT INTO users (id, email, username, created_at, updated_at) VALUES ('stranger', 'stranger@bench.test', 'stranger', ?, ?)", (t, t))
db.commit()
`;
  execFileSync('python3', ['-c', script, dbFile, ownerId, String(count)], { stdio: 'inherit' });
}

// Installed before the click: long tasks and the moment every row is there and painted.
const watchList = (count) => {
  window.__bench = { longest: 0, tasks: [], done: 0, start: performance.now() };
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      window.__bench.tasks.push(e.duration);
      window.__bench.longest = Math.max(window.__bench.longest, e.duration);
    }
  }).observe({ type: 'longtask' });
  const check = () => {
    if (document.querySelectorAll('[data-testid=contact-row]').length >= count) {
      requestAnimationFrame(() => setTimeout(() => { window.__bench.done = performance.now(); }, 0));
    } else {
      requestAnimationFrame(check);
    }
  };
  requestAnimationFrame(check);
};

// The list's rows as static HTML in the same document, over everything, until painted.
const staticFloor = (html) => new Promise((resolve) => {
  const start = performance.now();
  const holder = document.createElement('div');
  holder.style.cssText = 'position:fixed;inset:0;z-index:99999;background:#fff;overflow-y:auto';
  holder.innerHTML = html;
  document.body.appendChild(holder);
  void holder.offsetHeight;
  requestAnimationFrame(() => setTimeout(() => {
    const ms = performance.now() - start;
    holder.remove();
    resolve(ms);
  }, 0));
});

if (where.run) {
  test(`contact list of ${CONTACTS}`, { skip: where.skip, timeout: 800000 }, async () => {
    const world = await startWorld();
    try {
      const account = newAccount('bench');
      const h = await world.host('bench');
      const main = await h.pageFor('main');
      await registerViaUi(main, account);
      const { user } = await apiSession(world.server, account);
      seed(path.join(world.server.dataDir, 'velmor.db'), user.id, CONTACTS);
      const signIn = [];
      const longest = [];
      const floor = [];
      let html = '';
      for (let r = 0; r < ROUNDS; r++) {
        await signOutFromMenu(main);
        await main.evaluate(watchList, CONTACTS);
        await signInViaUi(main, account);
        await main.waitForFunction(() => window.__bench.done > 0, { timeout: 120000, polling: 100 });
        await sleep(500); // long tasks are reported a moment late
        const b = await main.evaluate(() => ({ ms: window.__bench.done - window.__bench.start, longest: window.__bench.longest }));
        signIn.push(b.ms);
        longest.push(b.longest);
        if (!html) {
          html = await main.evaluate(() => document.querySelector('[data-testid=contact-list]').outerHTML);
          await shot(main, `contact-list-${CONTACTS}`); // with VELMOR_SHOTS_DIR set
        }
        floor.push(await main.evaluate(staticFloor, html));
      }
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
      const result = {
        date: new Date().toISOString(), contacts: CONTACTS,
        signInToListPaintedMs: spread(signIn), longestTaskMs: spread(longest), staticHtmlFloorMs: spread(floor),
        medianRatioToFloor: Math.round((spread(signIn).median / spread(floor).median) * 100) / 100,
        strangerPresenceChange: { contactRequests: strangerCost.requests, longestTaskMs: strangerCost.longest },
      };
      console.log(JSON.stringify(result, null, 2));
      mkdirSync(path.join(root, 'bench/results'), { recursive: true });
      writeFileSync(path.join(root, 'bench/results/contact-list.json'), JSON.stringify(result, null, 2));
    } finally {
      await world.stop();
    }
  });
}
