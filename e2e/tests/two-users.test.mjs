// Two users on two real hosts against one local server: both register, become contacts, A opens the
// conversation with a double click on B's row and types a message with real key events; B's program
// raises its toast and B's conversation shows the message.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import { openConversation, shot, toastSaying, twoContacts, typeKeys, pressKey, waitFor, mouseClick } from '../lib/ui.mjs';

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
      // (The main window keeps a toast window ready and hidden: the toast is the one showing the message.)
      await waitFor(() => toastSaying(b, 'says'), { timeout: 30000, what: "B's toast" });
      const chatB = await openConversation(b, mainB, alice.username, userA.id);
      await chatB.waitForFunction(() => document.body.innerText.includes('hello from alice'), { timeout: 20000 });
      await shot(chatB, 'two-users-chat-b');
      assert.ok((await chatA.evaluate(() => document.body.innerText)).includes('hello from alice'));
    } finally {
      await world.stop();
    }
  });
}
