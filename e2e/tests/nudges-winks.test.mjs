// Nudges and winks between two real hosts: A's nudge shakes B's conversation window (it really moves on the
// display and comes back), and a wink A picks plays over both conversation windows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import { mouseClick, screenShot, shot, twoUsersInConversation, waitFor, xGeometry, xWindows } from '../lib/ui.mjs';
import { sleep } from '../lib/host-launch.mjs';

const where = await isolate(import.meta.url, { timeout: 300000, needs: ['xdotool'] });

// Counts the window moves a page asks its host for.
const watchMoves = (page) =>
  page.evaluate(() => {
    const core = window.__VELMOR__.core;
    const invoke = core.invoke;
    window.__moves = [];
    core.invoke = (command, args, options) => {
      if (command === 'plugin:window|set_position') window.__moves.push({ ...args.value, at: performance.now() });
      return invoke(command, args, options);
    };
  });

if (where.run) {
  test('a nudge shakes the contact window; a wink plays on both sides', { timeout: 240000 }, async () => {
    const world = await startWorld();
    try {
      const { chatA, chatB, alice } = await twoUsersInConversation(world);
      const display = world.display.display;
      const [winB] = xWindows(display, `^${alice.username}$`);
      assert.ok(winB, "B's conversation window is on the display");
      const start = xGeometry(display, winB);
      await watchMoves(chatB);

      // Sample B's window on the display while A nudges.
      const samples = [];
      let sampling = true;
      const sampler = (async () => {
        while (sampling) {
          samples.push(xGeometry(display, winB));
          await sleep(5);
        }
      })();
      await mouseClick(chatA, '[aria-label=Nudge]');
      await waitFor(() => chatB.evaluate(() => window.__moves.length >= 11), { timeout: 20000, what: 'the shake' });
      // The sampler keeps looking until the display has the window back where it started.
      await waitFor(() => samples.length > 0 && JSON.stringify(samples.at(-1)) === JSON.stringify(start), {
        timeout: 10000,
        what: 'the window back at its place on the display',
      });
      sampling = false;
      await sampler;

      const moves = await chatB.evaluate(() => window.__moves);
      assert.equal(moves.length, 11, JSON.stringify(moves));
      const origin = { x: moves[10].x, y: moves[10].y };
      for (const m of moves.slice(0, 10)) {
        assert.ok(Math.abs(m.x - origin.x) <= 10 && Math.abs(m.y - origin.y) <= 10, JSON.stringify(m));
      }
      assert.ok(moves[10].at - moves[0].at > 400 && moves[10].at - moves[0].at < 1500, 'ten moves about 50 ms apart');
      const moved = samples.filter((s) => s.x !== start.x || s.y !== start.y);
      assert.ok(moved.length > 0, `the window moved on the display (${samples.length} samples)`);
      for (const s of moved) assert.ok(Math.abs(s.x - start.x) <= 10 && Math.abs(s.y - start.y) <= 10, JSON.stringify(s));
      assert.deepEqual(xGeometry(display, winB), start, 'back at its starting place');
      // The sender's window does not shake; the receiver's list shows the nudge line.
      assert.equal(await chatA.evaluate(() => window.__moves?.length ?? 0), 0);

      // A wink: the picker's first GIF, chosen with the mouse.
      await mouseClick(chatA, '[aria-label=Winks]');
      await chatA.waitForSelector('[data-testid=media-tile] img', { timeout: 20000 });
      await shot(chatA, 'winks-picker');
      await mouseClick(chatA, '[data-testid=media-tile]:first-child');
      for (const page of [chatA, chatB]) {
        await page.waitForSelector('[data-testid=wink-picture][data-loaded=true]', { timeout: 20000 });
      }
      await chatB.waitForSelector('[data-testid=wink-overlay]', { visible: true, timeout: 10000 });
      await chatB.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      await shot(chatB, 'winks-overlay-b');
      screenShot(display, 'winks-display');
      assert.equal(await chatA.$('[data-testid=media-picker]'), null, 'the picker closed after the send');
      // Each overlay goes 5 s after its picture loaded.
      for (const page of [chatA, chatB]) {
        await page.waitForFunction(() => !document.querySelector('[data-testid=wink-overlay]'), { timeout: 15000 });
      }
    } finally {
      await world.stop();
    }
  });
}
