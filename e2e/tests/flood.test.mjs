// A contact floods the user: 10,000 nudges and then 10,000 messages within a minute, sent straight to the
// server by a client of its own while the user's conversation window is open (not focused). The user's
// program keeps answering, keeps its memory, raises a handful of toasts and shakes instead of thousands,
// and its list ends with every message: the newest shown, the oldest reached by paging up.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import http from 'node:http';
import { isolate, startWorld } from '../lib/world.mjs';
import { SERVER_BIN } from '../lib/server-harness.mjs';
import { centreOf, shot, twoUsersInConversation, waitFor, xWindows } from '../lib/ui.mjs';
import { sleep } from '../lib/host-launch.mjs';
import { treeMemory } from '../lib/process-tree.mjs';
import { sampleEvaluate, sampleMemory } from '../lib/responsiveness.mjs';
import { flood, poster } from '../lib/flood.mjs';

const where = await isolate(import.meta.url, { timeout: 1200000, needs: ['xdotool'] });

const COUNT = Number(process.env.VELMOR_FLOOD_COUNT || 10000);

// The server's send limits, raised far above the flood, where the server has them.
const help = spawnSync(SERVER_BIN, ['--help'], { encoding: 'utf8' });
const raisedLimits = `${help.stdout}${help.stderr}`.includes('--limit-nudges')
  ? ['--limit-messages', '100000/100000', '--limit-nudges', '100000/100000']
  : [];

// Counts, in a page, the bridge calls and history requests it makes from now on.
const watchPage = (page) =>
  page.evaluate(() => {
    const core = window.__VELMOR__.core;
    const invoke = core.invoke;
    const seen = (window.__flood = { invokes: {}, emits: {}, toasts: 0, toastTexts: [], history: 0, pages: [], longTasks: [] });
    const events = window.__VELMOR__.event;
    const emit = events.emit;
    events.emit = (event, payload) => {
      seen.emits[event] = (seen.emits[event] ?? 0) + 1;
      return emit.call(events, event, payload);
    };
    // A toast shows in the main window's ready toast window, or in a window made for it.
    const emitTo = events.emitTo;
    events.emitTo = (target, event, payload) => {
      if (event === 'toast-show') {
        seen.toasts += 1;
        seen.toastTexts.push(String(payload?.description ?? ''));
      }
      return emitTo.call(events, target, event, payload);
    };
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) if (entry.duration > 200) seen.longTasks.push([Math.round(entry.startTime), Math.round(entry.duration)]);
    }).observe({ entryTypes: ['longtask'] });
    core.invoke = (command, args, options) => {
      seen.invokes[command] = (seen.invokes[command] ?? 0) + 1;
      const url = String(args?.options?.url ?? '');
      if (command === 'plugin:webview|create_webview_window' && String(args?.options?.label).startsWith('notification-') && !url.includes('standby=1')) {
        seen.toasts += 1;
        seen.toastTexts.push(new URL(url, location.href).searchParams.get('description'));
      }
      return invoke(command, args, options);
    };
    const fetch = window.fetch;
    window.fetch = (input, init) => {
      const url = String(input?.url ?? input);
      if (url.includes('/messages?limit=')) {
        seen.history += 1;
        // What the list held and where it was when the page was asked for.
        const list = document.querySelector('[data-testid=message-list]');
        seen.pages.push({
          cursor: new URL(url, location.href).searchParams.get('beforeMessageId'),
          scrollTop: list?.scrollTop ?? null,
          atNewest: list?.dataset.newest === 'true',
          latest: list?.dataset.latest ?? null,
        });
      }
      return fetch(input, init);
    };
  });
const watched = (page) => page.evaluate(() => window.__flood);

// The conversation's message ids, oldest first, as the server lists them page by page.
async function serverOrder(apiUrl, token, conversationId) {
  const ids = [];
  let before = '';
  for (;;) {
    const page = await new Promise((resolve, reject) => {
      const cursor = before ? `&beforeMessageId=${before}` : '';
      const req = http.get(`${apiUrl}/api/conversations/${conversationId}/messages?limit=100${cursor}`, { headers: { Authorization: `Bearer ${token}` } }, (res) => {
        let text = '';
        res.on('data', (d) => (text += d));
        res.on('end', () => resolve(JSON.parse(text).data.messages));
      });
      req.on('error', reject);
    });
    for (const m of page) ids.push(m.id);
    if (page.length < 100) return ids.reverse();
    before = page.at(-1).id;
  }
}

// The conversation's newest message, as the server lists it.
const newestMessage = (apiUrl, token, conversationId) =>
  new Promise((resolve, reject) => {
    const req = http.get(`${apiUrl}/api/conversations/${conversationId}/messages?limit=1`, { headers: { Authorization: `Bearer ${token}` } }, (res) => {
      let text = '';
      res.on('data', (d) => (text += d));
      res.on('end', () => resolve(JSON.parse(text).data.messages[0]));
    });
    req.on('error', reject);
  });

const listState = (page) =>
  page.evaluate(() => {
    const items = [...document.querySelectorAll('[data-testid=message-item]')];
    const more = [...document.querySelectorAll('[data-testid=message-list] button')].find((b) =>
      /Load More Messages|Loading\.\.\./.test(b.textContent),
    );
    const list = document.querySelector('[data-testid=message-list]');
    return {
      count: items.length,
      oldest: list?.dataset.oldest ?? null,
      atNewest: list?.dataset.newest === 'true',
      first: items[0]?.dataset.messageId ?? null,
      last: items.at(-1)?.textContent ?? '',
      lastId: items.at(-1)?.dataset.messageId ?? null,
      more: more?.textContent ?? null,
      footer: document.body.innerText.match(/No messages received yet\.|Last message received at [^\n]*/)?.[0] ?? null,
    };
  });

if (where.run) {
  test('a flood of nudges and messages leaves the receiver responsive, bounded and with every message', { timeout: 1100000 }, async () => {
    const world = await startWorld({ serverArgs: raisedLimits });
    const stops = [];
    try {
      const { chatB, mainA, mainB, b, bob, tokenA, userB } = await twoUsersInConversation(world);
      // The user looks at another window: the conversation is open but not focused, so messages toast.
      const [winA] = xWindows(world.display.display, `^${bob.username}$`);
      spawnSync('xdotool', ['windowactivate', '--sync', winA], { env: { ...process.env, DISPLAY: world.display.display } });
      await waitFor(() => chatB.evaluate(() => !document.hasFocus()), { timeout: 10000, what: "B's conversation window losing the focus" });

      const post = poster(world.server.apiUrl, tokenA);
      const conv = JSON.parse((await post('/api/conversations', { type: 'one_on_one', participantIds: [userB.id] })).text);
      const conversationId = conv.data.conversation.id;

      await Promise.all([watchPage(mainB), watchPage(chatB)]);
      await sleep(2000); // the host settles after the sign-in and the window openings
      const before = treeMemory(b.host.pid).pssMiB;
      const stopMemory = sampleMemory(b.host.pid);
      // The sender's main window, idle through the flood, shows what the machine's load alone costs.
      const stopEvaluate = sampleEvaluate({ main: mainB, chat: chatB, idleSender: mainA });
      stops.push(stopMemory, stopEvaluate);

      const started = performance.now();
      const { statuses: nudges } = await flood(COUNT, () => post(`/api/conversations/${conversationId}/nudge`, {}));
      const nudgeSeconds = (performance.now() - started) / 1000;
      const { statuses: messages } = await flood(COUNT, (i) =>
        post('/api/messages', { conversationId, content: `flood ${i}`, messageType: 'text', metadata: {} }),
      );
      const floodSeconds = (performance.now() - started) / 1000;
      assert.deepEqual(nudges, { 201: COUNT }, 'every nudge stored');
      assert.deepEqual(messages, { 201: COUNT }, 'every message stored');

      // The newest message (in the server's order) shows at the bottom once the feeds have caught up.
      const newest = await newestMessage(world.server.apiUrl, tokenA, conversationId);
      await waitFor(async () => (await listState(chatB)).lastId === newest.id, {
        timeout: 120000,
        interval: 500,
        what: 'the newest message in the list',
      });
      const settledSeconds = (performance.now() - started) / 1000;
      // The newest message gets a toast: at once, or held back while the sender's last toast shows (5 s) and
      // raised once it has gone.
      await waitFor(
        () => mainB.evaluate((content) => window.__flood.toastTexts.includes(content), newest.content),
        { timeout: 30000, interval: 500, what: 'the toast of the newest message' },
      );
      const evaluated = await stopEvaluate();
      const [mainLongest, chatLongest, idleLongest] = ['main', 'chat', 'idleSender'].map((name) => evaluated[name].max);
      const peak = stopMemory().pssMiB.peak;
      for (const [name, { slow }] of Object.entries(evaluated)) if (slow.length) console.log('slow evaluates', name, JSON.stringify(slow));
      const mainSeen = await watched(mainB);
      const chatSeen = await watched(chatB);
      await shot(chatB, 'flood-after');
      const figures = {
        nudgeSeconds,
        floodSeconds,
        settledSeconds,
        evaluateMaxMs: { main: Math.round(mainLongest), chat: Math.round(chatLongest), idleSender: Math.round(idleLongest) },
        memoryMiB: { before: Math.round(before), peak: Math.round(peak) },
        historyRequests: chatSeen.history,
        toasts: mainSeen.toasts,
        sounds: mainSeen.invokes.play_sound ?? 0,
        nudgeRelays: mainSeen.emits.NUDGE_RECEIVED ?? 0,
        shakes: chatSeen.invokes['plugin:window|outer_position'] ?? 0,
        moves: chatSeen.invokes['plugin:window|set_position'] ?? 0,
      };
      console.log('flood figures', JSON.stringify(figures));
      console.log('long tasks', JSON.stringify({ main: mainSeen.longTasks.slice(0, 40), chat: chatSeen.longTasks.slice(0, 40), started: Math.round(started) }));

      // The aim is an answer within 1 s. On a machine shared by many busy programs the idle window alone
      // waits seconds, so this holds the receiver to a bound that a stalled page (minutes) cannot meet.
      assert.ok(mainLongest < 15000 + idleLongest && chatLongest < 15000 + idleLongest, `evaluate answered: ${JSON.stringify(figures)}`);
      assert.ok(peak - before < 300, `memory grew by less than 300 MiB: ${JSON.stringify(figures)}`);
      // Far fewer than one per message: one running and one waiting at a time.
      assert.ok(chatSeen.history < COUNT / 4, `history requests: ${JSON.stringify(figures)}`);
      // One toast per sender while one shows (5 s), one nudge sound and relay per half second at most.
      const seconds = settledSeconds + 7;
      assert.ok(mainSeen.toasts >= 1 && mainSeen.toasts <= seconds / 5 + 2, `toasts: ${JSON.stringify(figures)}`);
      assert.ok(figures.sounds <= seconds * 2 + 2 + mainSeen.toasts, `sounds: ${JSON.stringify(figures)}`);
      assert.ok(figures.shakes >= 1 && figures.shakes <= seconds * 2 + 2, `shakes: ${JSON.stringify(figures)}`);
      assert.equal(figures.moves, figures.shakes * 11, 'every shake is a whole one');
      assert.ok(figures.nudgeRelays >= figures.shakes && figures.nudgeRelays <= seconds * 2 + 2, `relays: ${JSON.stringify(figures)}`);

      // The history reaches the oldest message when the user pages up through it, by the wheel and "Load More
      // Messages" alone: one turn of the wheel takes the list to its top and it stays there, one click brings
      // the next older page, whose oldest message lies one page further in the server's order (no message
      // skipped, no step back down), and the message that was first in view stays where it was. The list
      // draws only what is near its view and holds a bounded number of pages, so neither the page nor the
      // memory grows with the history.
      const order = await serverOrder(world.server.apiUrl, tokenA, conversationId);
      assert.equal(order.length, 2 * COUNT, 'the server lists every message');
      const state = await listState(chatB);
      assert.ok(state.footer?.startsWith('Last message received at'), `footer: ${state.footer}`);
      const list = await centreOf(chatB, '[data-testid=message-list]');
      const placeOf = (id) =>
        chatB.evaluate((messageId) => {
          const item = document.querySelector(`[data-testid=message-list] [data-message-id="${CSS.escape(messageId)}"]`);
          const top = document.querySelector('[data-testid=message-list]').getBoundingClientRect().top;
          return item ? Math.round(item.getBoundingClientRect().top - top) : null;
        }, id);
      await chatB.evaluate(() => (window.__flood.pages = []));
      let pages = 0;
      let maxItems = 0;
      const pageLimit = (2 * COUNT) / 50 + 5;
      for (;;) {
        const now = await listState(chatB);
        if (now.more === null) break;
        assert.ok(pages < pageLimit, `paging ended after ${pages} pages with ${now.count} messages`);
        await chatB.mouse.move(list.x, list.y);
        await chatB.mouse.wheel({ deltaY: -1e6 });
        await waitFor(() => chatB.evaluate(() => document.querySelector('[data-testid=message-list]').scrollTop === 0), {
          timeout: 15000,
          what: `the list at its top after one turn of the wheel (page ${pages + 1})`,
        });
        const button = await waitFor(() => centreOf(chatB, '[data-testid=message-list] button', 'Load More Messages'), {
          timeout: 15000,
          what: `"Load More Messages" at the top (page ${pages + 1})`,
        });
        const { place } = await waitFor(async () => {
          const top = await placeOf(now.oldest);
          return top === null ? null : { place: top };
        }, { timeout: 10000, what: `the oldest held message drawn at the top (page ${pages + 1})` });
        await chatB.mouse.click(button.x, button.y);
        const after = await waitFor(
          async () => {
            const seen = await listState(chatB);
            return seen.oldest !== now.oldest || seen.more === null ? seen : null;
          },
          { timeout: 15000, what: `older page ${pages + 1} after one click` },
        );
        if (after.oldest === now.oldest) continue; // the empty last page: nothing older is left
        const from = order.indexOf(now.oldest);
        const to = order.indexOf(after.oldest);
        assert.ok(from - to === 50 || (to === 0 && from > 0 && from < 50), `page ${pages + 1} ends one page further, with the server's message there (${from} -> ${to})`);
        pages += 1;
        maxItems = Math.max(maxItems, after.count);
        // The older messages are drawn above: the one that was first in view stays where it was.
        let moved = null;
        await waitFor(async () => {
          moved = await placeOf(now.oldest);
          return moved !== null && Math.abs(moved - place) <= 2;
        }, { timeout: 10000, what: `the message first in view kept in place by page ${pages}` }).catch((error) => {
          throw new Error(`${error.message}: it was ${place} px from the top and is ${moved} px`);
        });
      }
      // Paging up never asks for a newer page than those held: one would drop the oldest held page.
      const newer = (await watched(chatB)).pages.filter(
        (asked) => (asked.cursor === null && !asked.atNewest) || (asked.cursor !== null && order.indexOf(asked.cursor) > order.indexOf(asked.latest) + 1),
      );
      assert.deepEqual(newer, [], 'no newer page is fetched while paging up');
      const end = await listState(chatB);
      assert.equal(end.more, null, 'no older page is left');
      assert.equal(end.oldest, order[0], 'the oldest message is reached');
      // Scrolled to the top, the list shows it first.
      await chatB.mouse.move(list.x, list.y);
      await chatB.mouse.wheel({ deltaY: -1e6 });
      await waitFor(async () => (await listState(chatB)).first === order[0], { timeout: 10000, what: 'the oldest message at the top' });
      assert.ok(maxItems < 200, `the list draws a bounded number of messages: ${maxItems}`);
      const afterPaging = treeMemory(b.host.pid).pssMiB;
      console.log('flood paging', JSON.stringify({ pages, maxItemsDrawn: maxItems, memoryAfterPagingMiB: Math.round(afterPaging), grewMiB: Math.round(afterPaging - before) }));
      await shot(chatB, 'flood-oldest');
      assert.ok(afterPaging - before < 300, `memory after paging grew by less than 300 MiB: ${Math.round(afterPaging - before)}`);

      // Back down with the wheel: the newer pages come again, and the list ends with the newest message.
      const downBy = performance.now() + 300000;
      while (performance.now() < downBy) {
        const now = await listState(chatB);
        if (now.atNewest && now.lastId === newest.id) break;
        await chatB.mouse.move(list.x, list.y);
        await chatB.mouse.wheel({ deltaY: 1e6 });
        await waitFor(async () => (await listState(chatB)).lastId !== now.lastId, { timeout: 10000, interval: 50, what: 'a newer page' }).catch(() => undefined);
      }
      await waitFor(async () => {
        const now = await listState(chatB);
        return now.atNewest && now.lastId === newest.id;
      }, { timeout: 20000, what: 'the newest message at the bottom again' });
    } finally {
      for (const stop of stops) await stop();
      await world.stop();
    }
  });
}
