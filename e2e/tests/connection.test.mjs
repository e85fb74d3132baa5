// The connection's state in two real hosts: the server is killed while both users have their main window
// and their conversation open; every one of those windows says so, and the contact list no longer shows
// presence as live. The server comes back on the same data: the strip goes everywhere, and the live feeds
// carry messages again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import { mouseClick, pressKey, shot, twoUsersInConversation, typeKeys, waitFor } from '../lib/ui.mjs';

const where = await isolate(import.meta.url, { timeout: 360000 });

const STRIP_TEXT = 'Connection lost. Reconnecting...';
const stripShown = (page) =>
  page.evaluate((text) => document.querySelector('[data-testid=connection-strip]')?.innerText.trim() === text, STRIP_TEXT);
const listStale = (page) =>
  page.evaluate(() => document.querySelector('[data-testid=contact-list]')?.dataset.stale === 'true');

async function waitAll(windows, check, what, timeout) {
  const started = Date.now();
  await Promise.all(
    Object.entries(windows).map(([name, page]) => waitFor(() => check(page), { timeout, what: `${what} in ${name}` })),
  );
  return Date.now() - started;
}

if (where.run) {
  test('the connection strip shows while the server is down and goes once it is back', { skip: where.skip, timeout: 300000 }, async () => {
    const world = await startWorld();
    try {
      const { mainA, mainB, chatA, chatB } = await twoUsersInConversation(world);
      const windows = { 'A main': mainA, 'A conversation': chatA, 'B main': mainB, 'B conversation': chatB };
      for (const [name, page] of Object.entries(windows)) assert.equal(await stripShown(page), false, `no strip in ${name} at start`);
      assert.equal(await listStale(mainA), false);

      await world.killServer();
      const shownAfter = await waitAll(windows, stripShown, 'the strip', 15000);
      assert.equal(await listStale(mainA), true, "A's contact list is greyed while the connection is lost");
      await shot(mainA, 'connection-lost-main');
      await shot(chatA, 'connection-lost-conversation');

      await world.startServer();
      const goneAfter = await waitAll(windows, async (page) => !(await stripShown(page)), 'the strip gone', 20000);
      assert.equal(await listStale(mainA), false, "A's contact list is live again");
      console.log(`strip shown ${shownAfter} ms after the kill, gone ${goneAfter} ms after the restart`);

      // The feeds are joined again: a message typed now reaches the other host live.
      await mouseClick(chatB, '[aria-label=Message]');
      await typeKeys(chatB, 'back again');
      await pressKey(chatB, 'Enter');
      await chatA.waitForFunction(() => document.querySelector('[data-testid=message-list]')?.innerText.includes('back again'), {
        timeout: 20000,
      });
    } finally {
      await world.stop();
    }
  });
}
