// Two users on two real hosts against one local server: both register, become contacts, A opens the
// conversation with a double click on B's row and types a message with real key events; B's program
// raises its toast and B's conversation shows the message.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import { openConversation, shot, twoContacts, typeKeys, pressKey, waitFor, mouseClick } from '../lib/ui.mjs';

const where = await isolate(import.meta.url, { timeout: 300000 });

if (where.run) {
  test('a message typed in one host reaches the other', { timeout: 240000 }, async () => {
    const world = await startWorld();
    try {
      const { alice, bob, a, b, mainA, mainB, userA, userB } = await twoContacts(world);

      const chatA = await openConversation(a, mainA, bob.username, userB.id);
      await shot(chatA, 'two-users-chat-a');
      await mouseClick(chatA, '[aria-label=Message]');
      await typeKeys(chatA, 'hello from alice');
      await pressKey(chatA, 'Enter');

      // B's main window shows a toast for the message; a click on it opens B's conversation.
      const toast = await waitFor(
        async () => {
          for (const p of await b.pages()) {
            const label = await p.evaluate(() => window.__VELMOR_WINDOW__?.label ?? '').catch(() => '');
            if (label.startsWith('notification-')) return p;
          }
          return null;
        },
        { timeout: 20000, what: "B's toast" },
      );
      await toast.waitForFunction(() => document.body.innerText.includes('says'), { timeout: 10000 });
      const chatB = await openConversation(b, mainB, alice.username, userA.id);
      await chatB.waitForFunction(() => document.body.innerText.includes('hello from alice'), { timeout: 20000 });
      await shot(chatB, 'two-users-chat-b');
      assert.ok((await chatA.evaluate(() => document.body.innerText)).includes('hello from alice'));
    } finally {
      await world.stop();
    }
  });
}
