// A conversation in two real hosts, as two new users use it in their first minutes: A types message after
// message without touching the mouse, sends one the server refuses while B's reply comes in (it stays in
// the list, marked with the reason), and picks a text colour from the palette.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import {
  centreOf,
  mouseClick,
  openConversation,
  pagePixels,
  pressKey,
  shot,
  twoContacts,
  typeKeys,
} from '../lib/ui.mjs';
import { api } from '../lib/server-harness.mjs';
import { sleep } from '../lib/host-launch.mjs';

const where = await isolate(import.meta.url, { timeout: 360000 });

const BOX = '[aria-label=Message]';

// Types one message into whatever has the focus and presses Enter; answers once the message has left the
// box for the send queue (the box is empty again). A box that never had the keys never empties.
async function typeAndSend(page, message) {
  await typeKeys(page, message);
  await pressKey(page, 'Enter');
  await page.waitForFunction((box) => document.querySelector(box).value === '', { timeout: 15000 }, BOX);
}

const listText = (page) => page.evaluate(() => document.querySelector('[data-testid=message-list]')?.innerText ?? document.body.innerText);

async function serverContents(server, token, conversationId) {
  const res = await api(server, 'GET', `/api/conversations/${conversationId}/messages?limit=50`, { token });
  return (res.body?.data?.messages ?? []).map((m) => m.content).reverse();
}

if (where.run) {
  test('typing after Send, a refused send and the colour palette', { timeout: 300000 }, async () => {
    const world = await startWorld();
    try {
      const { alice, bob, a, b, mainA, mainB, tokenA, tokenB, userA, userB } = await twoContacts(world);
      const conv = await api(world.server, 'POST', '/api/conversations', {
        token: tokenA,
        body: { type: 'one_on_one', participantIds: [userB.id] },
      });
      const conversationId = conv.body.data.conversation.id;

      // 1. Five messages, each typed as soon as the box is empty again; the box is clicked once, before the first.
      const chatA = await openConversation(a, mainA, bob.username, userB.id);
      const messages = ['first line', 'second one', 'third: quick', 'fourth, still typing', 'fifth and last'];
      await mouseClick(chatA, BOX);
      for (const message of messages) await typeAndSend(chatA, message);
      await chatA.waitForFunction(
        () => document.querySelectorAll('[data-testid=message-item]').length === 5 && !document.querySelector('[data-delivery]'),
        { timeout: 20000 },
      );
      assert.deepEqual(await serverContents(world.server, tokenB, conversationId), messages);
      const chatB = await openConversation(b, mainB, alice.username, userA.id);
      await chatB.waitForFunction((last) => document.body.innerText.includes(last), { timeout: 20000 }, messages[4]);
      const shownB = await listText(chatB);
      const positions = messages.map((m) => shownB.indexOf(m));
      assert.ok(positions.every((p, i) => p >= 0 && (i === 0 || p > positions[i - 1])), `B shows the five in order: ${positions}`);
      await shot(chatB, 'conversation-basics-b-five');

      // 2. A send that the server refuses (over its length limit) while B's reply comes in: A presses Enter
      // the moment the live feed puts the reply into A's history.
      const tooLong = 'x'.repeat(10001);
      await mouseClick(chatA, BOX);
      await chatA.keyboard.sendCharacter(tooLong);
      // The click's own refresh (the window marks the conversation read) is over.
      await chatA.waitForNetworkIdle({ idleTime: 300, timeout: 20000 });
      const refresh = chatA.waitForFunction(() => document.body.innerText.includes('reply from bob'), { polling: 'mutation', timeout: 20000 });
      const reply = api(world.server, 'POST', '/api/messages', {
        token: tokenB,
        body: { conversationId, content: 'reply from bob', messageType: 'text', metadata: {} },
      });
      await refresh;
      const refused = chatA.waitForResponse((r) => r.request().method() === 'POST' && r.url().endsWith('/api/messages'), {
        timeout: 20000,
      });
      await pressKey(chatA, 'Enter');
      assert.equal((await reply).body?.success, true);
      assert.equal((await refused).status(), 400);
      await chatA.waitForFunction(() => document.body.innerText.includes('reply from bob'), { timeout: 15000 });
      // The refused message stays in the list, below the reply, marked with the server's reason, once; the
      // box is free for the next one; the reason shows above the composer.
      const reason = 'Message content is too long (at most 10000 characters)';
      await chatA.waitForFunction(
        (r) => document.querySelector('[data-testid=send-refusal-reason]')?.textContent === r,
        { timeout: 15000 },
        reason,
      );
      const marked = await chatA.$$eval('[data-testid=message-item]', (items) =>
        items.map((i) => [i.querySelector('[data-testid=message-text]')?.textContent.length ?? 0, i.dataset.delivery ?? '']),
      );
      assert.deepEqual(marked.slice(-2), [['reply from bob'.length, ''], [tooLong.length, 'failed']]);
      assert.equal(await chatA.$eval(BOX, (el) => el.value), '', 'the box is free for the next message');
      assert.match(await listText(chatA), new RegExp(`Not sent: ${reason.replace(/[()]/g, '\\$&')}`));
      await shot(chatA, 'conversation-basics-a-refused');
      await mouseClick(chatA, '[data-testid=send-refusal] button[aria-label=Dismiss]');
      await chatA.waitForFunction(() => !document.querySelector('[data-testid=send-refusal]'), { timeout: 10000 });

      // A drag over the window's labels selects nothing; one over a message's text selects that text (the
      // list is scrolled up to the first message with the mouse wheel: the long refused one fills its view).
      await chatA.mouse.move(...Object.values(await centreOf(chatA, '[data-testid=message-list]')));
      await chatA.mouse.wheel({ deltaY: -200000 });
      await chatA.waitForFunction(() => document.querySelector('[data-testid=message-list]').scrollTop === 0, { timeout: 10000 });
      const drag = async (from, to) => {
        await chatA.mouse.move(from.x, from.y);
        await chatA.mouse.down();
        await chatA.mouse.move(to.x, to.y, { steps: 8 });
        await chatA.mouse.up();
        return chatA.evaluate(() => String(window.getSelection()));
      };
      const edges = await chatA.evaluate(() => {
        const r = document.querySelector('[data-testid=message-text]').getBoundingClientRect();
        return { left: r.left + 1, right: r.right - 1, y: r.top + r.height / 2, width: window.innerWidth };
      });
      assert.equal(await drag({ x: 5, y: 40 }, { x: edges.width - 5, y: 110 }), '', 'labels and toolbars are not selectable');
      assert.equal(await drag({ x: edges.left, y: edges.y }, { x: edges.right, y: edges.y }), messages[0]);

      // 3. Font -> A opens the palette; every swatch shows its colour.
      await mouseClick(chatA, 'button[title=Font]');
      await mouseClick(chatA, 'button[title="Text Color"]');
      await chatA.waitForSelector('[data-testid=color-palette]');
      await sleep(300);
      const swatches = await chatA.$$eval('[data-testid=color-palette] button[title^="#"]', (els) =>
        els.map((el) => {
          const r = el.getBoundingClientRect();
          return { color: el.title, x: r.left + r.width / 2, y: r.top + r.height / 2 };
        }),
      );
      assert.equal(swatches.length, 12);
      const pixels = await pagePixels(chatA);
      await shot(chatA, 'conversation-basics-palette');
      for (const { color, x, y } of swatches) {
        const want = { r: parseInt(color.slice(1, 3), 16), g: parseInt(color.slice(3, 5), 16), b: parseInt(color.slice(5, 7), 16) };
        const got = pixels.at(x, y);
        const off = Math.max(Math.abs(got.r - want.r), Math.abs(got.g - want.g), Math.abs(got.b - want.b));
        assert.ok(off <= 8, `swatch ${color} is painted ${JSON.stringify(got)}`);
      }
    } finally {
      await world.stop();
    }
  });
}
