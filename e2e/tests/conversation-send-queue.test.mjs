// Sending as a quick typist does it, in two real hosts: twenty-five messages typed at 40 ms a key with
// Enter after each and no pause, a message the server refuses, and messages typed while the server is down,
// which wait, marked, and leave once and in order when it is back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import {
  mouseClick,
  mouseRecord,
  openConversation,
  recordMouse,
  serverUser,
  shot,
  twoUsersInConversation,
  typeKeys,
  waitContactPresence,
  waitFor,
  windowLabels,
  xTypeInto,
} from '../lib/ui.mjs';
import { api } from '../lib/server-harness.mjs';

const where = await isolate(import.meta.url, { timeout: 720000, needs: ['xdotool'] });

const BOX = '[aria-label=Message]';
const CONNECTION = 'The message could not be sent. Check your connection.';
const TOO_LONG = 'Message content is too long (at most 10000 characters)';

// The texts of the list's messages, top to bottom, and the delivery marks of the window's own unsent ones.
const listed = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('[data-testid=message-item]')].map((item) => ({
      text: item.querySelector('[data-testid=message-text]')?.textContent ?? '',
      delivery: item.dataset.delivery ?? null,
      failure: item.querySelector('[data-testid=send-failure]')?.textContent ?? null,
    })),
  );
const refusal = (page) => page.evaluate(() => document.querySelector('[data-testid=send-refusal-reason]')?.textContent ?? null);

async function serverContents(world, token, conversationId) {
  const res = await api(world.server, 'GET', `/api/conversations/${conversationId}/messages?limit=100`, { token });
  return (res.body?.data?.messages ?? []).map((m) => m.content).reverse();
}

if (where.run) {
  test('a quick typist loses no key, a refusal says why, and an outage loses no message', { timeout: 400000 }, async () => {
    const world = await startWorld();
    try {
      const { chatA, chatB, tokenA, userB } = await twoUsersInConversation(world);
      const conv = await api(world.server, 'POST', '/api/conversations', {
        token: tokenA,
        body: { type: 'one_on_one', participantIds: [userB.id] },
      });
      const conversationId = conv.body.data.conversation.id;

      // 1. Twenty-five messages, 40 ms a key, Enter after each, never waiting for a send.
      const burst = Array.from({ length: 25 }, (_, i) => `burst ${i + 1}`);
      // No click first: the box has had the keyboard focus since the window opened.
      await typeKeys(chatA, burst.map((m) => `${m}\n`).join(''), { delay: 40 });
      await waitFor(async () => (await serverContents(world, tokenA, conversationId)).length >= 25, {
        timeout: 30000,
        what: 'the server storing 25 messages',
      });
      assert.deepEqual(await serverContents(world, tokenA, conversationId), burst, 'the server stored each text once, whole, in order');
      for (const [page, who] of [[chatB, 'the receiver'], [chatA, 'the sender']]) {
        await waitFor(async () => (await listed(page)).filter((m) => m.text.startsWith('burst')).length === 25, {
          timeout: 30000,
          what: `${who} listing 25 messages`,
        });
        const shown = await listed(page);
        assert.deepEqual(shown.map((m) => m.text), burst, `${who} lists exactly those 25, in order`);
        await waitFor(async () => (await listed(page)).every((m) => m.delivery === null), { timeout: 20000, what: 'no message left unconfirmed' });
      }
      assert.equal(await chatA.$eval(BOX, (el) => el.value), '', 'nothing is left in the box');
      await shot(chatB, 'send-queue-b-burst');

      // 2. A message over the server's limit: the box is free at once, the list keeps the message marked with
      // the server's reason, and the reason shows above the composer.
      await chatA.keyboard.sendCharacter('y'.repeat(10001));
      await typeKeys(chatA, '\n');
      await waitFor(async () => (await refusal(chatA)) === TOO_LONG, { timeout: 20000, what: 'the refusal text' });
      const refusedItem = (await listed(chatA)).at(-1);
      assert.equal(refusedItem.delivery, 'failed');
      assert.equal(refusedItem.failure, `Not sent: ${TOO_LONG}Send again`);
      assert.equal(refusedItem.text.length, 10001);
      assert.equal(await chatA.$eval(BOX, (el) => el.value), '');
      await shot(chatA, 'send-queue-a-refused');
      await mouseClick(chatA, '[data-testid=send-refusal] button[aria-label=Dismiss]');
      await waitFor(async () => (await refusal(chatA)) === null, { timeout: 10000, what: 'the refusal dismissed' });

      // 3. The server stops; two messages typed meanwhile are kept and marked, and the reason says so.
      await world.stopServer();
      await mouseClick(chatA, BOX);
      await typeKeys(chatA, 'while down 1\nwhile down 2\n', { delay: 40 });
      await waitFor(async () => (await refusal(chatA)) === CONNECTION, { timeout: 20000, what: 'the connection text' });
      await waitFor(
        async () => {
          const down = (await listed(chatA)).filter((m) => m.text.startsWith('while down'));
          return down.length === 2 && down.every((m) => m.failure === `Not sent: ${CONNECTION}Send again`);
        },
        { timeout: 20000, what: 'both messages marked as not sent' },
      );
      await shot(chatA, 'send-queue-a-outage');
      // Send again while the server is still down: it is tried, and still kept.
      await mouseClick(chatA, '[data-testid=send-failure] button', 'Send again');
      await waitFor(async () => (await refusal(chatA)) === CONNECTION, { timeout: 20000, what: 'still no connection' });

      // 4. The server is back on the same data: the kept messages leave once, in order, without a click.
      await world.startServer();
      await waitFor(async () => (await serverContents(world, tokenA, conversationId)).length >= 27, {
        timeout: 30000,
        what: 'the kept messages reaching the server',
      });
      await waitFor(async () => (await refusal(chatA)) === null, { timeout: 20000, what: 'the connection text gone' });
      await waitFor(
        async () => {
          const shown = await listed(chatA);
          const down = shown.filter((m) => m.text.startsWith('while down'));
          return down.length === 2 && down.every((m) => m.delivery === null);
        },
        { timeout: 30000, what: 'the sender listing them as sent' },
      );
      // The sender's queue is done with them (their server copies replaced the kept ones): nothing more leaves.
      const after = await serverContents(world, tokenA, conversationId);
      assert.deepEqual(after.slice(25), ['while down 1', 'while down 2'], 'each kept message is stored once, in order');
      // The refused message is still there, marked, below what the server holds.
      assert.equal((await listed(chatA)).filter((m) => m.delivery === 'failed').length, 1);
      await waitFor(async () => (await listed(chatB)).filter((m) => m.text.startsWith('while down')).length === 2, {
        timeout: 40000,
        what: 'the receiver listing them',
      });
      await shot(chatA, 'send-queue-a-back');
    } finally {
      await world.stop();
    }
  });
}

if (where.run) {
  test('a message not sent when its window closes leaves once, in order, when the server is back, and is listed again', { timeout: 300000 }, async () => {
    const world = await startWorld();
    try {
      const { a, chatA, chatB, mainA, tokenA, tokenB, userB, bob } = await twoUsersInConversation(world);
      const conv = await api(world.server, 'POST', '/api/conversations', { token: tokenA, body: { type: 'one_on_one', participantIds: [userB.id] } });
      const conversationId = conv.body.data.conversation.id;
      // Alice's conversation window is titled with the contact's name: she types there with the keyboard.
      const title = `^${bob.username}$`;
      xTypeInto(world.display.display, title, 'before the outage\n');
      await waitFor(async () => (await serverContents(world, tokenA, conversationId)).length === 1, { timeout: 20000, what: 'the first message stored' });

      // The server goes away; two messages typed meanwhile are marked as not sent.
      await world.stopServer();
      xTypeInto(world.display.display, title, 'unsent 1\nunsent 2\n');
      await waitFor(
        async () => {
          const down = (await listed(chatA)).filter((m) => m.text.startsWith('unsent'));
          return down.length === 2 && down.every((m) => m.failure === `Not sent: ${CONNECTION}Send again`);
        },
        { timeout: 30000, what: 'both messages marked as not sent' },
      );
      await shot(chatA, 'send-queue-a-unsent-before-close');

      // She closes the window with its close button, then the server comes back on the same data.
      await mouseClick(chatA, 'button[aria-label=Close]');
      await waitFor(async () => !(await windowLabels(a)).includes(`chat-${userB.id}`), { timeout: 20000, what: 'the window closed' });
      await world.startServer();

      // The main window sends them: each once, in order, after the first.
      await waitFor(async () => (await serverContents(world, tokenA, conversationId)).length >= 3, { timeout: 60000, what: 'the kept messages stored' });
      assert.deepEqual(await serverContents(world, tokenA, conversationId), ['before the outage', 'unsent 1', 'unsent 2']);
      await waitFor(async () => (await listed(chatB)).filter((m) => m.text.startsWith('unsent')).length === 2, { timeout: 40000, what: 'the receiver listing them' });
      assert.deepEqual((await listed(chatB)).map((m) => m.text), ['before the outage', 'unsent 1', 'unsent 2']);

      // Opened again, her window lists them once each, as sent, in order. She double-clicks his row where it
      // stays: the restarted server has him offline until his program is connected again, so her list, live again,
      // moves his row from Online to Offline and back (a double click made as it moves lands on the place it
      // left). His program has said so at the server, and her list is live and shows him online.
      await waitFor(async () => (await serverUser(world.server, tokenB))?.presenceStatus === 'online', { timeout: 60000, what: 'Bob online at the server' });
      await waitFor(() => mainA.evaluate(() => document.querySelector('[data-testid=contact-list]')?.dataset.stale === undefined), {
        timeout: 60000,
        what: 'her contact list live again',
      });
      await waitContactPresence(mainA, bob.username, 'online', 60000);
      await recordMouse(mainA, { watch: '[data-testid=contact-row]' });
      const reopened = await openConversation(a, mainA, bob.username, userB.id).catch(async (error) => {
        throw new Error(`the double click on the row opened no window: ${error.message}; the main window saw: ${await mouseRecord(mainA)}`);
      });
      await waitFor(async () => (await listed(reopened)).length === 3, { timeout: 30000, what: 'the reopened window listing three messages' });
      const shown = await listed(reopened);
      assert.deepEqual(shown.map((m) => [m.text, m.delivery, m.failure]), [
        ['before the outage', null, null],
        ['unsent 1', null, null],
        ['unsent 2', null, null],
      ]);
      // Nothing more leaves: a last message typed now is stored right after them.
      xTypeInto(world.display.display, title, 'after\n');
      await waitFor(async () => (await serverContents(world, tokenA, conversationId)).length === 4, { timeout: 20000, what: 'the last message stored' });
      assert.deepEqual(await serverContents(world, tokenA, conversationId), ['before the outage', 'unsent 1', 'unsent 2', 'after']);
      await shot(reopened, 'send-queue-a-reopened');
    } finally {
      await world.stop();
    }
  });
}
