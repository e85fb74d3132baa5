// History benchmark (not a test): a conversation of 1,000 messages of mixed kinds (text of one to four
// lines, handwriting, winks) open in the receiver's real host; the user scrolls to the top and clicks
// "Load More Messages" until no older page is left, with the real mouse. Each page's load is timed from
// the click to the page's messages held by the list and painted, and printed beside the first page's
// (the reference, same round); with each page, the conversation page's DOM node count, its JS heap and the
// host's memory (PSS of its process tree). Rounds alternate nothing: each round reloads the window and
// pages the whole history again; per page min/median/max over the rounds.
//
//   node bench/history/run.mjs [--messages 1000] [--rounds 3]
//
// Runs in a private network namespace when root (the front end's fixed ports). Results also go to
// bench/results/history.json (not committed).
import { test } from 'node:test';
import { mkdirSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { isolate, startWorld } from '../../e2e/lib/world.mjs';
import { SERVER_BIN } from '../../e2e/lib/server-harness.mjs';
import { centreOf, shot, twoUsersInConversation, waitFor } from '../../e2e/lib/ui.mjs';
import { parseArgs, spread, treeMemory } from '../lib/util.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const args = parseArgs();
const MESSAGES = Number(args.messages ?? process.env.BENCH_MESSAGES ?? 1000);
const ROUNDS = Number(args.rounds ?? process.env.BENCH_ROUNDS ?? 3);
const where = await isolate(import.meta.url, { timeout: 1500000 });

// The seeding sends far faster than a person: the per-sender limits raised where the server has them.
const help = spawnSync(SERVER_BIN, ['--help'], { encoding: 'utf8' });
const raisedLimits = `${help.stdout}${help.stderr}`.includes('--limit-messages')
  ? ['--limit-messages', '100000/100000', '--limit-winks', '100000/100000']
  : [];

// A 24x24 PNG (a drawn stroke) as handwriting; winks take a picture of the server's media search.
const PNG =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAABgAAAAYCAYAAADgdz34AAAAQklEQVR4nGNgGAWjYBSMglEwCkbBKBgFo2AUjIJRMApGwSgYBaNgFIyCUTAKRsEoGAWjYBSMglEwCkbBKBgFo2AUjIJRAADZ8QAB6n0zWQAAAABJRU5ErkJggg==';

function message(conversationId, i, winkUrl) {
  if (i % 10 === 3) return { conversationId, content: 'Handwriting', messageType: 'image', metadata: { imageData: PNG } };
  if (i % 15 === 7) return { conversationId, content: 'Sent a gif', messageType: 'wink', metadata: { winkUrl, winkType: 'gif' } };
  const lines = 1 + (i % 4);
  return { conversationId, content: Array.from({ length: lines }, (_, l) => `message ${i} line ${l + 1} of a history`).join('\n'), messageType: 'text', metadata: {} };
}

function poster(apiUrl, token) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 16 });
  const url = new URL(apiUrl);
  return (pathName, body) =>
    new Promise((resolve, reject) => {
      const payload = JSON.stringify(body);
      const req = http.request(
        { agent, host: url.hostname, port: url.port, method: 'POST', path: pathName, headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(payload), Authorization: `Bearer ${token}` } },
        (res) => {
          let text = '';
          res.on('data', (d) => (text += d));
          res.on('end', () => resolve({ status: res.statusCode, text }));
        },
      );
      req.on('error', reject);
      req.end(payload);
    });
}

// In the page: from each click on "Load More Messages", the time until the list holds an older first
// message and a frame with it has been painted.
const watchPages = () => {
  window.__pages = [];
  document.addEventListener(
    'click',
    (event) => {
      const button = event.target instanceof Element ? event.target.closest('[data-testid=message-list] button') : null;
      if (!button || button.textContent !== 'Load More Messages') return;
      const list = document.querySelector('[data-testid=message-list]');
      const before = list.dataset.oldest;
      const start = event.timeStamp;
      const check = () => {
        if (list.dataset.oldest !== before) {
          requestAnimationFrame(() =>
            setTimeout(() => {
              window.__pages.push({ ms: performance.now() - start, oldest: list.dataset.oldest });
            }, 0),
          );
        } else {
          requestAnimationFrame(check);
        }
      };
      requestAnimationFrame(check);
    },
    true,
  );
};

const pageState = (page) =>
  page.evaluate(() => {
    const list = document.querySelector('[data-testid=message-list]');
    const more = [...list.querySelectorAll('button')].find((b) => /Load More Messages|Loading\.\.\./.test(b.textContent));
    return {
      more: more?.textContent ?? null,
      oldest: list.dataset.oldest ?? null,
      loaded: window.__pages.length,
      domNodes: document.getElementsByTagName('*').length,
      items: document.querySelectorAll('[data-testid=message-item]').length,
      heapMiB: performance.memory ? performance.memory.usedJSHeapSize / 1048576 : null,
    };
  });

const round1 = (v) => (v === null || v === undefined ? v : Math.round(v * 10) / 10);

if (where.run) {
  test(`history of ${MESSAGES} messages paged to the top`, { timeout: 1400000 }, async () => {
    const world = await startWorld({ serverArgs: raisedLimits });
    try {
      const { chatB, b, tokenA, userB } = await twoUsersInConversation(world);
      const post = poster(world.server.apiUrl, tokenA);
      const conv = JSON.parse((await post('/api/conversations', { type: 'one_on_one', participantIds: [userB.id] })).text);
      const conversationId = conv.data.conversation.id;
      const winkUrl = await new Promise((resolve, reject) => {
        http.get(`${world.server.apiUrl}/api/media/gifs/trending?limit=1&offset=0`, { headers: { Authorization: `Bearer ${tokenA}` } }, (res) => {
          let text = '';
          res.on('data', (d) => (text += d));
          res.on('end', () => resolve(JSON.parse(text).data.results[0].url));
        }).on('error', reject);
      });
      let next = 0;
      await Promise.all(
        Array.from({ length: 16 }, async () => {
          while (next < MESSAGES) {
            const i = next++;
            const { status, text } = await post('/api/messages', message(conversationId, i, winkUrl));
            if (status !== 201) throw new Error(`seeding message ${i}: ${status} ${text}`);
          }
        }),
      );
      const pagesExpected = Math.floor(MESSAGES / 50); // older pages after the first (the last may be empty)
      const rounds = [];
      for (let r = 0; r < ROUNDS; r++) {
        await chatB.reload();
        await chatB.evaluate(watchPages);
        await waitFor(async () => (await pageState(chatB).catch(() => ({}))).more === 'Load More Messages', { timeout: 60000, what: 'the history shown' });
        const list = await centreOf(chatB, '[data-testid=message-list]');
        const rows = [];
        const startState = await pageState(chatB);
        rows.push({ page: 0, ms: null, domNodes: startState.domNodes, items: startState.items, heapMiB: startState.heapMiB, hostPssMiB: treeMemory(b.host.pid).pssMiB });
        for (let attempts = 0; attempts < 4 * pagesExpected + 20; attempts++) {
          const now = await pageState(chatB);
          if (now.more === null) break;
          await chatB.mouse.move(list.x, list.y);
          await chatB.mouse.wheel({ deltaY: -1e6 });
          await waitFor(() => chatB.evaluate(() => document.querySelector('[data-testid=message-list]').scrollTop === 0), { timeout: 10000, what: 'the list at its top' });
          const button = await centreOf(chatB, '[data-testid=message-list] button', 'Load More Messages').catch(() => null);
          if (!button) continue;
          await chatB.mouse.click(button.x, button.y);
          const loaded = await waitFor(async () => {
            const s = await pageState(chatB);
            return s.loaded > now.loaded || s.more === null;
          }, { timeout: 30000, what: 'an older page' }).then(() => true, () => false);
          if (!loaded) continue;
          const s = await pageState(chatB);
          const timing = await chatB.evaluate(() => window.__pages.at(-1));
          if (s.loaded > now.loaded) rows.push({ page: rows.length, ms: timing.ms, domNodes: s.domNodes, items: s.items, heapMiB: s.heapMiB, hostPssMiB: treeMemory(b.host.pid).pssMiB });
        }
        if (r === 0) await shot(chatB, 'history-top');
        rounds.push(rows);
        console.log(`round ${r + 1}: ${rows.length - 1} pages; ms ${rows.slice(1).map((row) => Math.round(row.ms)).join(' ')}`);
      }
      const pages = Math.min(...rounds.map((rows) => rows.length));
      const table = [];
      for (let p = 0; p < pages; p++) {
        const at = (key) => spread(rounds.map((rows) => rows[p][key]).filter((v) => v !== null && v !== undefined));
        const ms = p === 0 ? null : at('ms');
        const first = p === 0 ? null : spread(rounds.map((rows) => rows[1].ms));
        table.push({
          page: p,
          loadMs: ms && { min: round1(ms.min), median: round1(ms.median), max: round1(ms.max) },
          firstPageMs: first && round1(first.median),
          ratioToFirst: ms && first ? round1(ms.median / first.median) : null,
          domNodes: at('domNodes').median,
          itemsDrawn: at('items').median,
          heapMiB: round1(at('heapMiB').median),
          hostPssMiB: round1(at('hostPssMiB').median),
        });
      }
      console.log('page  load ms (min/median/max)      first page  ratio  DOM nodes  drawn  JS heap MiB  host PSS MiB');
      for (const row of table) {
        const load = row.loadMs ? `${row.loadMs.min}/${row.loadMs.median}/${row.loadMs.max}` : '(opened)';
        console.log(
          `${String(row.page).padStart(4)}  ${load.padEnd(30)}  ${String(row.firstPageMs ?? '').padEnd(10)}  ${String(row.ratioToFirst ?? '').padEnd(5)}  ${String(row.domNodes).padEnd(9)}  ${String(row.itemsDrawn).padEnd(5)}  ${String(row.heapMiB).padEnd(11)}  ${row.hostPssMiB}`,
        );
      }
      const worst = Math.max(...table.slice(1).map((row) => row.ratioToFirst ?? 0));
      const result = { date: new Date().toISOString(), messages: MESSAGES, rounds: ROUNDS, pages: table, worstRatioToFirst: worst };
      console.log(JSON.stringify({ messages: MESSAGES, pages: pages - 1, worstRatioToFirst: worst }));
      mkdirSync(path.join(root, 'bench/results'), { recursive: true });
      writeFileSync(path.join(root, 'bench/results/history.json'), JSON.stringify(result, null, 2));
    } finally {
      await world.stop();
    }
  });
}
