// A sender who floods, with the server's default limits, in two real hosts: one-letter messages typed with
// Enter as fast as keys go. The server refuses the excess (429) and the sender's own window says so on its
// refusal line, with the server's text, and keeps each refused message marked; the receiver gets only what
// the server stored, each once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import { mouseClick, shot, twoUsersInConversation, typeKeys, waitFor } from '../lib/ui.mjs';
import { api } from '../lib/server-harness.mjs';

const where = await isolate(import.meta.url, { timeout: 300000 });

const BOX = '[aria-label=Message]';
const TOO_MANY_MESSAGES = 'Too many messages, try again later';

const refusal = (page) => page.evaluate(() => document.querySelector('[data-testid=send-refusal-reason]')?.textContent ?? null);

async function serverMessages(world, token, conversationId) {
  const res = await api(world.server, 'GET', `/api/conversations/${conversationId}/messages?limit=100`, { token });
  return (res.body?.data?.messages ?? []).reverse();
}

const listedTexts = (page) =>
  page.evaluate(() => [...document.querySelectorAll('[data-testid=message-item] [data-testid=message-text]')].map((t) => t.textContent));

if (where.run) {
  test("a flood from the sender is refused by the server and the sender's window says so", { skip: where.skip, timeout: 280000 }, async () => {
    const world = await startWorld();
    try {
      const { chatA, chatB, tokenA, userB } = await twoUsersInConversation(world);
      const conv = await api(world.server, 'POST', '/api/conversations', { token: tokenA, body: { type: 'one_on_one', participantIds: [userB.id] } });
      const conversationId = conv.body.data.conversation.id;

      // Eighty messages of one letter, typed as fast as keys go, Enter after each.
      const flood = Array.from({ length: 80 }, () => 'x');
      await mouseClick(chatA, BOX);
      await typeKeys(chatA, flood.map((m) => `${m}\n`).join(''), { delay: 0 });
      await waitFor(async () => (await refusal(chatA)) === TOO_MANY_MESSAGES, { timeout: 30000, what: "the message refusal on the sender's line" });
      // Every message has its outcome: stored, or kept in the sender's list marked with the server's text.
      await waitFor(() => chatA.evaluate(() => !document.querySelector('[data-delivery=waiting], [data-delivery=sending]')), {
        timeout: 30000,
        what: 'every send settled',
      });
      await shot(chatA, 'limits-messages-refused');
      const stored = (await serverMessages(world, tokenA, conversationId)).filter((m) => m.messageType === 'text').map((m) => m.content);
      assert.ok(stored.length >= 1 && stored.length < flood.length, `the server stored some messages, not all: ${stored.length}`);
      const failures = await chatA.evaluate(() =>
        [...document.querySelectorAll('[data-testid=message-item][data-delivery=failed] [data-testid=send-failure]')].map((f) => f.textContent),
      );
      assert.equal(failures.length, flood.length - stored.length, 'each refused message is kept, marked: none lost, none stored twice');
      for (const failure of failures) assert.equal(failure, `Not sent: ${TOO_MANY_MESSAGES}Send again`);
      assert.equal(await chatA.$eval(BOX, (el) => el.value), '', 'nothing is left in the box');

      // The receiver lists what the server stored, in its order, each once.
      await waitFor(async () => JSON.stringify((await listedTexts(chatB)).filter((t) => t === 'x')) === JSON.stringify(stored), {
        timeout: 30000,
        what: 'the receiver listing the stored messages',
      });
      await shot(chatB, 'limits-receiver');
    } finally {
      await world.stop();
    }
  });
}
