// A sender who floods, with the server's default limits, in two real hosts: nudges clicked as fast as a hand
// goes and messages typed with Enter faster than anyone reads. The server refuses the excess (429) and the
// sender's own window says so on its refusal line, with the server's text; the receiver gets only what the
// server stored, each once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import { centreOf, mouseClick, shot, twoUsersInConversation, typeKeys, waitFor } from '../lib/ui.mjs';
import { api } from '../lib/server-harness.mjs';
import { sleep } from '../lib/host-launch.mjs';

const where = await isolate(import.meta.url, { timeout: 300000 });

const BOX = '[aria-label=Message]';
const TOO_MANY_NUDGES = 'Too many nudges, try again later';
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

      // 1. Nudges: the button clicked again and again, 60 ms apart, without waiting for anything.
      const nudge = await centreOf(chatA, '[aria-label=Nudge]');
      for (let i = 0; i < 20 && (await refusal(chatA)) !== TOO_MANY_NUDGES; i++) {
        await chatA.mouse.click(nudge.x, nudge.y);
        await sleep(60);
      }
      await waitFor(async () => (await refusal(chatA)) === TOO_MANY_NUDGES, { timeout: 20000, what: "the nudge refusal on the sender's line" });
      await shot(chatA, 'limits-nudges-refused');
      const nudgesStored = (await serverMessages(world, tokenA, conversationId)).filter((m) => m.metadata?.action === 'nudge').length;
      assert.ok(nudgesStored >= 1 && nudgesStored < 20, `the server stored some nudges, not all: ${nudgesStored}`);
      await mouseClick(chatA, '[data-testid=send-refusal] button[aria-label=Dismiss]');
      await waitFor(async () => (await refusal(chatA)) === null, { timeout: 10000, what: 'the refusal dismissed' });

      // 2. Messages: forty short ones typed at 5 ms a key, Enter after each.
      const flood = Array.from({ length: 40 }, (_, i) => `f${i + 1}`);
      await mouseClick(chatA, BOX);
      await typeKeys(chatA, flood.map((m) => `${m}\n`).join(''), { delay: 5 });
      await waitFor(async () => (await refusal(chatA)) === TOO_MANY_MESSAGES, { timeout: 30000, what: "the message refusal on the sender's line" });
      // Every message has its outcome: stored, or kept in the sender's list marked with the server's text.
      await waitFor(() => chatA.evaluate(() => !document.querySelector('[data-delivery=waiting], [data-delivery=sending]')), {
        timeout: 30000,
        what: 'every send settled',
      });
      await shot(chatA, 'limits-messages-refused');
      const stored = (await serverMessages(world, tokenA, conversationId)).filter((m) => m.messageType === 'text').map((m) => m.content);
      assert.ok(stored.length >= 1 && stored.length < flood.length, `the server stored some messages, not all: ${stored.length}`);
      assert.equal(new Set(stored).size, stored.length, 'none stored twice');
      const failures = await chatA.evaluate(() =>
        [...document.querySelectorAll('[data-testid=message-item][data-delivery=failed] [data-testid=send-failure]')].map((f) => f.textContent),
      );
      assert.equal(failures.length, flood.length - stored.length, 'each refused message is kept, marked');
      for (const failure of failures) assert.equal(failure, `Not sent: ${TOO_MANY_MESSAGES}Send again`);
      assert.equal(await chatA.$eval(BOX, (el) => el.value), '', 'nothing is left in the box');

      // The receiver lists what the server stored, in its order, each once.
      await waitFor(async () => JSON.stringify((await listedTexts(chatB)).filter((t) => /^f\d+$/.test(t))) === JSON.stringify(stored), {
        timeout: 30000,
        what: 'the receiver listing the stored messages',
      });
      await shot(chatB, 'limits-receiver');
    } finally {
      await world.stop();
    }
  });
}
