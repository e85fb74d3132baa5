// A blocked contact sees the blocker offline: Alice blocks Bob with a right click on his row in her main
// window; Bob's list shows her offline while the block stands, and online again once she unblocks him.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import { mouseClick, shot, twoContacts, waitFor } from '../lib/ui.mjs';

const where = await isolate(import.meta.url, { timeout: 300000 });

// The title of the presence dot on the row of `name` in a main window's list (null while no row shows it).
const dotOf = (main, name) =>
  main.evaluate((n) => {
    const row = [...document.querySelectorAll('[data-testid=contact-row]')].find((r) => r.textContent.includes(n));
    return row?.querySelector('[data-testid=presence-dot]')?.getAttribute('title') ?? null;
  }, name);

async function rightClickRow(main, name) {
  const box = await main.evaluate((n) => {
    const row = [...document.querySelectorAll('[data-testid=contact-row]')].find((r) => r.textContent.includes(n));
    if (!row) return null;
    const r = row.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, name);
  assert.ok(box, `a row of ${name}`);
  await main.mouse.click(box.x, box.y, { button: 'right' });
}

if (where.run) {
  test('while Alice blocks Bob, his list shows her offline; unblocked, online again', { timeout: 240000 }, async () => {
    const world = await startWorld();
    try {
      const { alice, bob, mainA, mainB } = await twoContacts(world);
      const seen = (status) => waitFor(async () => (await dotOf(mainB, alice.username)) === status,
        { timeout: 20000, what: `Alice ${status} in Bob's list` });
      await seen('online');
      await waitFor(async () => (await dotOf(mainA, bob.username)) === 'online', { timeout: 20000, what: "Bob online in Alice's list" });

      await rightClickRow(mainA, bob.username);
      await mainA.waitForSelector('[role=menuitem]', { timeout: 10000 });
      await mouseClick(mainA, '[role=menuitem]', 'Block Contact');
      await seen('offline');
      await shot(mainB, 'blocked-bob-sees-alice-offline');
      await shot(mainA, 'blocked-alice-list');
      // Nothing changes for Alice: Bob is still shown as he is.
      assert.equal(await dotOf(mainA, bob.username), 'online');

      await rightClickRow(mainA, bob.username);
      await mainA.waitForSelector('[role=menuitem]', { timeout: 10000 });
      await mouseClick(mainA, '[role=menuitem]', 'Unblock Contact');
      await seen('online');
      await shot(mainB, 'unblocked-bob-sees-alice-online');
    } finally {
      await world.stop();
    }
  });
}
