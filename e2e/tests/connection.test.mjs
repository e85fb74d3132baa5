// The connection's state in two real hosts: the server is killed while both users have their main window
// and their conversation open; every one of those windows says so, and the contact list no longer shows
// presence as live. A message typed meanwhile waits. The server comes back on the same data: the strip
// goes everywhere, the waiting message arrives once, and the live feeds carry messages again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import { mouseClick, pressKey, shot, twoUsersInConversation, typeKeys, waitFor } from '../lib/ui.mjs';
import { api } from '../lib/server-harness.mjs';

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
  test('the connection strip shows while the server is down and goes once it is back', { timeout: 300000 }, async () => {
    const world = await startWorld();
    try {
      const { mainA, mainB, chatA, chatB, tokenA, userB } = await twoUsersInConversation(world);
      const windows = { 'A main': mainA, 'A conversation': chatA, 'B main': mainB, 'B conversation': chatB };
      for (const [name, page] of Object.entries(windows)) assert.equal(await stripShown(page), false, `no strip in ${name} at start`);
      assert.equal(await listStale(mainA), false);

      await world.killServer();
      const shownAfter = await waitAll(windows, stripShown, 'the strip', 15000);
      assert.equal(await listStale(mainA), true, "A's contact list is greyed while the connection is lost");
      await shot(mainA, 'connection-lost-main');
      await shot(chatA, 'connection-lost-conversation');
      // A message typed during the outage waits for the connection.
      await mouseClick(chatA, '[aria-label=Message]');
      await typeKeys(chatA, 'typed while down');
      await pressKey(chatA, 'Enter');

      await world.startServer();
      const goneAfter = await waitAll(windows, async (page) => !(await stripShown(page)), 'the strip gone', 20000);
      assert.equal(await listStale(mainA), false, "A's contact list is live again");
      console.log(`strip shown ${shownAfter} ms after the kill, gone ${goneAfter} ms after the restart`);

      // The message typed during the outage arrives once, and B's list shows it once.
      await chatB.waitForFunction(() => document.querySelector('[data-testid=message-list]')?.innerText.includes('typed while down'), {
        timeout: 30000,
      });
      const conv = await api(world.server, 'POST', '/api/conversations', {
        token: tokenA,
        body: { type: 'one_on_one', participantIds: [userB.id] },
      });
      const stored = await api(world.server, 'GET', `/api/conversations/${conv.body.data.conversation.id}/messages?limit=50`, { token: tokenA });
      assert.equal(stored.body.data.messages.filter((m) => m.content === 'typed while down').length, 1, 'stored once');
      const shownB = await chatB.evaluate(() => document.querySelector('[data-testid=message-list]').innerText);
      assert.equal(shownB.split('typed while down').length - 1, 1, 'shown once');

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
