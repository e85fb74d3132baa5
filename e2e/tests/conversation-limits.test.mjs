// A sender over the server's message limit, in two real hosts: messages typed with Enter after each, never
// waiting. The server refuses the excess (429) and the sender's own window says so on its refusal line with
// the server's text, and keeps each refused message marked; the receiver gets only what the server stored,
// each once. The default limits are set above what typing reaches (a burst of 20, then 5 a second), so the
// server runs here with a small one; the path from the refusal to the window is the same.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import { shot, twoUsersInConversation, typeKeys, waitFor } from '../lib/ui.mjs';
import { api } from '../lib/server-harness.mjs';

const where = await isolate(import.meta.url, { timeout: 300000 });

const BOX = '[aria-label=Message]';
const TOO_MANY_MESSAGES = 'Too many messages, try again later';
const BURST = 3;

const refusal = (page) => page.evaluate(() => document.querySelector('[data-testid=send-refusal-reason]')?.textContent ?? null);

async function serverMessages(world, token, conversationId) {
  const res = await api(world.server, 'GET', `/api/conversations/${conversationId}/messages?limit=100`, { token });
  return (res.body?.data?.messages ?? []).reverse();
}

const listedTexts = (page) =>
  page.evaluate(() => [...document.querySelectorAll('[data-testid=message-item] [data-testid=message-text]')].map((t) => t.textContent));

if (where.run) {
  test("messages over the sender's limit are refused by the server and the sender's window says so", { skip: where.skip, timeout: 280000 }, async () => {
    // A burst of three, then one message every 100 s: nothing refills during the test.
    const world = await startWorld({ serverArgs: ['--limit-messages', `${BURST}/0.01`] });
    try {
      const { chatA, chatB, tokenA, userB } = await twoUsersInConversation(world);
      const conv = await api(world.server, 'POST', '/api/conversations', { token: tokenA, body: { type: 'one_on_one', participantIds: [userB.id] } });
      const conversationId = conv.body.data.conversation.id;

      const typed = Array.from({ length: 8 }, (_, i) => `flood ${i + 1}`);
      await typeKeys(chatA, typed.map((m) => `${m}\n`).join(''), { delay: 30 });
      await waitFor(async () => (await refusal(chatA)) === TOO_MANY_MESSAGES, { timeout: 30000, what: "the limit's text on the sender's refusal line" });
      await waitFor(() => chatA.evaluate(() => !document.querySelector('[data-delivery=waiting], [data-delivery=sending]')), {
        timeout: 30000,
        what: 'every send settled',
      });
      await shot(chatA, 'limits-messages-refused');

      const stored = (await serverMessages(world, tokenA, conversationId)).filter((m) => m.messageType === 'text').map((m) => m.content);
      assert.deepEqual(stored, typed.slice(0, BURST), 'the server stored the burst, in typed order');
      const failures = await chatA.evaluate(() =>
        [...document.querySelectorAll('[data-testid=message-item][data-delivery=failed]')].map((item) => [
          item.querySelector('[data-testid=message-text]')?.textContent,
          item.querySelector('[data-testid=send-failure]')?.textContent,
        ]),
      );
      assert.deepEqual(
        failures,
        typed.slice(BURST).map((m) => [m, `Not sent: ${TOO_MANY_MESSAGES}Send again`]),
        'each refused message is kept in the list, marked with the reason: none lost, none stored twice',
      );
      assert.equal(await chatA.$eval(BOX, (el) => el.value), '', 'nothing is left in the box');

      await waitFor(async () => JSON.stringify((await listedTexts(chatB)).filter((t) => t.startsWith('flood '))) === JSON.stringify(stored), {
        timeout: 30000,
        what: 'the receiver listing the stored messages, each once',
      });
      await shot(chatB, 'limits-receiver');
    } finally {
      await world.stop();
    }
  });
}
