// Handwriting in two real hosts, with a person's mouse (real X events): A picks "Handwrite", draws a
// stroke on the pad and sends it; B's conversation shows that very drawing, as the server took it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import { shot, twoUsersInConversation, waitFor, xClick, xGeometry, xInput } from '../lib/ui.mjs';
import { api } from '../lib/server-harness.mjs';

const where = await isolate(import.meta.url, { timeout: 360000 });

const PAD = '[data-testid=handwriting-pad]';

// The drawn pixels of a picture: how many are not white, and its natural size.
const inkOf = (page, selector) =>
  page.evaluate((s) => {
    const img = [...document.querySelectorAll(s)].pop();
    if (!img?.complete || !img.naturalWidth) return null;
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    let ink = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] < 128 && data[i + 3] > 0) ink += 1;
    return { ink, width: img.naturalWidth, height: img.naturalHeight };
  }, selector);

if (where.run) {
  test('a stroke drawn on the handwriting pad reaches the contact as that picture', { timeout: 300000 }, async () => {
    const world = await startWorld();
    try {
      const { bob, chatA, chatB, tokenB, userA } = await twoUsersInConversation(world);
      const display = world.display.display;
      const x = xInput(display);

      await xClick(display, bob.username, chatA, 'button', 'Handwrite');
      await chatA.waitForSelector(`${PAD} canvas`, { timeout: 10000 });
      const pad = await chatA.evaluate((s) => {
        const r = document.querySelector(`${s} canvas`).getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height };
      }, PAD);
      const id = x.activate(`^${bob.username}$`);
      const at = xGeometry(display, id);
      // A zigzag across the left half of the pad, as a hand writes.
      const start = { x: Math.round(at.x + pad.left + 20), y: Math.round(at.y + pad.top + pad.height / 2) };
      x.drag(start, Array.from({ length: 16 }, (_, i) => [10, i % 2 ? 12 : -12]));
      await chatA.waitForFunction((s) => !document.querySelector(`${s} button`).hasAttribute('aria-disabled'), { timeout: 10000 }, PAD);
      const drawn = await chatA.evaluate((s) => document.querySelector(`${s} canvas`).toDataURL('image/png'), PAD);
      await xClick(display, bob.username, chatA, `${PAD} button`);

      // B sees the picture with the pad's size and A's ink in it.
      const received = await waitFor(async () => {
        const ink = await inkOf(chatB, 'img[alt=Handwriting]');
        return ink && ink.ink > 0 ? ink : null;
      }, { timeout: 20000, what: "the drawing in B's conversation" });
      assert.deepEqual([received.width, received.height], [Math.round(pad.width), Math.round(pad.height)]);
      assert.ok(received.ink >= 100, `the stroke's ink reached B (${received.ink} dark pixels)`);
      await shot(chatB, 'handwriting-received');

      // The server stored what the pad exported.
      const conv = await api(world.server, 'POST', '/api/conversations', {
        token: tokenB, body: { type: 'one_on_one', participantIds: [userA.id] },
      });
      const history = await api(world.server, 'GET', `/api/conversations/${conv.body.data.conversation.id}/messages`, { token: tokenB });
      const [message] = history.body.data.messages;
      assert.deepEqual([message.messageType, message.content, message.sender.id], ['image', 'Handwriting', userA.id]);
      assert.equal(message.metadata.imageData, drawn);
    } finally {
      await world.stop();
    }
  });
}
