// A sender over the server's message limit, in two real hosts: messages typed with Enter after each, never
// waiting. The server refuses the excess (429) and the sender's own window says so on its refusal line with
// the server's text, and keeps each refused message marked; the receiver gets only what the server stored,
// each once. The first test runs the server with a small limit; the second with the default limits (a burst
// of 20 messages, then 5 a second; 5 nudges, then 1 a second), which a person typing and clicking as fast as
// possible goes over: the refused nudges are said on the same refusal line as the messages'.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import { centreOf, mouseClick, shot, twoUsersInConversation, typeKeys, waitFor } from '../lib/ui.mjs';
import { api } from '../lib/server-harness.mjs';

const where = await isolate(import.meta.url, { timeout: 600000 });

const BOX = '[aria-label=Message]';
// The server's texts say how long to wait: "Too many messages, try again in 3 seconds".
const TOO_MANY_MESSAGES = /^Too many messages, try again in \d+ seconds?$/;
const TOO_MANY_NUDGES = /^Too many nudges, try again in \d+ seconds?$/;
const NOT_SENT = new RegExp(`^Not sent: ${TOO_MANY_MESSAGES.source.slice(1, -1)}Send again$`);
const says = (pattern) => (text) => pattern.test(text ?? '');
const BURST = 3;

const refusal = (page) => page.evaluate(() => document.querySelector('[data-testid=send-refusal-reason]')?.textContent ?? null);

async function serverMessages(world, token, conversationId) {
  const res = await api(world.server, 'GET', `/api/conversations/${conversationId}/messages?limit=100`, { token });
  return (res.body?.data?.messages ?? []).reverse();
}

// The ids of the messages a conversation window lists, top to bottom.
const listedIds = (page) => page.evaluate(() => [...document.querySelectorAll('[data-testid=message-item]')].map((item) => item.dataset.messageId));

const listedTexts = (page) =>
  page.evaluate(() => [...document.querySelectorAll('[data-testid=message-item] [data-testid=message-text]')].map((t) => t.textContent));

if (where.run) {
  test("messages over the sender's limit are refused by the server and the sender's window says so", { timeout: 280000 }, async () => {
    // A burst of three, then one message every 100 s: nothing refills during the test.
    const world = await startWorld({ serverArgs: ['--limit-messages', `${BURST}/0.01`] });
    try {
      const { chatA, chatB, tokenA, userB } = await twoUsersInConversation(world);
      const conv = await api(world.server, 'POST', '/api/conversations', { token: tokenA, body: { type: 'one_on_one', participantIds: [userB.id] } });
      const conversationId = conv.body.data.conversation.id;

      const typed = Array.from({ length: 8 }, (_, i) => `flood ${i + 1}`);
      await typeKeys(chatA, typed.map((m) => `${m}\n`).join(''), { delay: 30 });
      await waitFor(async () => says(TOO_MANY_MESSAGES)(await refusal(chatA)), { timeout: 30000, what: "the limit's text on the sender's refusal line" });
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
      assert.deepEqual(failures.map(([text]) => text), typed.slice(BURST),
        'each refused message is kept in the list: none lost, none stored twice');
      for (const [text, reason] of failures) assert.match(reason, NOT_SENT, `${text} is marked with the reason`);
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

  test('with the default limits a contact flooding by hand gets refusals, and the window says so for nudges and messages', { timeout: 280000 }, async () => {
    const world = await startWorld();
    try {
      const { chatA, chatB, tokenA, userB } = await twoUsersInConversation(world);
      const conv = await api(world.server, 'POST', '/api/conversations', { token: tokenA, body: { type: 'one_on_one', participantIds: [userB.id] } });
      const conversationId = conv.body.data.conversation.id;

      // Nudges: the button clicked again and again, as fast as the mouse goes, until the window says why a
      // nudge was not sent (a running nudge dims the button; clicks on it then do nothing).
      const nudge = await centreOf(chatA, '[aria-label=Nudge]');
      let clicks = 0;
      while (!says(TOO_MANY_NUDGES)(await refusal(chatA))) {
        assert.ok(clicks < 200, `no refusal after ${clicks} clicks on Nudge; the line says ${await refusal(chatA)}`);
        await chatA.mouse.click(nudge.x, nudge.y);
        clicks += 1;
      }
      await shot(chatA, 'limits-default-nudges-refused');
      await waitFor(() => chatA.evaluate(() => !document.querySelector('[aria-label=Nudge]')?.disabled), { timeout: 30000, what: 'the nudge settled' });
      const nudges = (await serverMessages(world, tokenA, conversationId)).filter((m) => m.metadata?.action === 'nudge');
      assert.ok(nudges.length >= 5 && nudges.length < clicks, `the burst of nudges was stored, not every click: ${nudges.length} of ${clicks}`);

      // Messages: typed with Enter after each, never waiting, in batches until one is refused (the rest of
      // the batch is typed as well). Every text the refusal line shows meanwhile is noted: a later send
      // answers an earlier refusal, so the line may be gone again once everything has settled.
      await chatA.evaluate(() => {
        const seen = (window.__refusals = []);
        const note = () => {
          const text = document.querySelector('[data-testid=send-refusal-reason]')?.textContent;
          if (text && seen.at(-1) !== text) seen.push(text);
        };
        new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      await mouseClick(chatA, BOX);
      // The texts are as short as can be told apart (base 36), so that typing outruns the limit's refill
      // also on a busy machine.
      const typed = [];
      while (!(await chatA.$('[data-testid=message-item][data-delivery=failed]'))) {
        assert.ok(typed.length < 400, `no message refused after ${typed.length}`);
        const batch = Array.from({ length: 10 }, (_, i) => (typed.length + i + 1).toString(36));
        typed.push(...batch);
        await typeKeys(chatA, batch.map((m) => `${m}\n`).join(''), { delay: 0 });
      }
      await waitFor(() => chatA.evaluate(() => !document.querySelector('[data-delivery=waiting], [data-delivery=sending]')), {
        timeout: 60000,
        what: 'every send settled',
      });
      assert.ok((await chatA.evaluate(() => window.__refusals)).some(says(TOO_MANY_MESSAGES)), "the message limit's text on the refusal line");
      await shot(chatA, 'limits-default-messages-refused');

      // Each typed message is stored once, in typed order, or kept in the sender's list marked with the
      // server's text: none lost, none stored twice.
      const stored = await serverMessages(world, tokenA, conversationId);
      const storedTexts = stored.filter((m) => m.messageType === 'text').map((m) => m.content);
      const failures = await chatA.evaluate(() =>
        [...document.querySelectorAll('[data-testid=message-item][data-delivery=failed]')].map((item) => [
          item.querySelector('[data-testid=message-text]')?.textContent,
          item.querySelector('[data-testid=send-failure]')?.textContent,
        ]),
      );
      assert.ok(failures.length > 0 && storedTexts.length >= 20, `stored ${storedTexts.length}, refused ${failures.length}`);
      for (const [, reason] of failures) assert.match(reason, NOT_SENT);
      const refusedTexts = failures.map(([t]) => t);
      assert.deepEqual([...storedTexts, ...refusedTexts].sort(), [...typed].sort(), 'every typed message is stored or marked refused, once');
      assert.deepEqual(storedTexts, typed.filter((m) => storedTexts.includes(m)), 'stored in typed order');
      assert.equal(await chatA.$eval(BOX, (el) => el.value), '', 'nothing is left in the box');

      // The receiver lists what was stored, nudges and messages, each once, in the server's order, ending
      // with the newest: its list holds the newest pages of the history (older ones come on paging up), so
      // it shows the whole history or an unbroken run of its newest messages, never a refused one.
      const storedIds = stored.map((m) => m.id);
      const shown = (ids) => ids.length >= Math.min(storedIds.length, 20) && JSON.stringify(ids) === JSON.stringify(storedIds.slice(-ids.length));
      await waitFor(async () => shown(await listedIds(chatB)), {
        timeout: 90000,
        what: `the receiver listing the newest of the ${storedIds.length} stored messages, each once, in order`,
      });
      await shot(chatB, 'limits-default-receiver');
      console.log('default limits', JSON.stringify({ nudgeClicks: clicks, nudgesStored: nudges.length, typed: typed.length, stored: storedTexts.length, refused: failures.length }));
    } finally {
      await world.stop();
    }
  });
}
