// A conversation in two real hosts, watched from A's side: the toast names the product; while A is at
// the bottom of the list it stays there as the content grows after a message came (a handwriting picture
// that loads, the presence banner that appears when B turns busy).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deflateSync } from 'node:zlib';
import { isolate, startWorld } from '../lib/world.mjs';
import { mouseClick, openConversation, pressKey, shot, toastSaying, twoContacts, typeKeys, waitFor } from '../lib/ui.mjs';
import { api } from '../lib/server-harness.mjs';

const where = await isolate(import.meta.url, { timeout: 360000 });

// A grey PNG of the given size, as a data URL (what the handwriting pad sends).
function pngDataUrl(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 0; // greyscale
  const rows = Buffer.alloc((width + 1) * height, 0x80);
  for (let y = 0; y < height; y++) rows[y * (width + 1)] = 0; // filter: none
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
  return `data:image/png;base64,${png.toString('base64')}`;
}

// How far the newest item is below the list's visible part, in pixels (0 at the bottom).
const shortBy = (page) =>
  page.evaluate(() => {
    const list = document.querySelector('[data-testid=message-list]');
    return Math.round(list.scrollHeight - list.scrollTop - list.clientHeight);
  });

if (where.run) {
  test('the toast names the product; the list follows its growth', { timeout: 300000 }, async () => {
    const world = await startWorld();
    try {
      const { bob, a, b, mainA, mainB, tokenB, userA, userB } = await twoContacts(world);

      // B's toast for A's first message reads the product's name.
      const chatA = await openConversation(a, mainA, bob.username, userB.id);
      await mouseClick(chatA, '[aria-label=Message]');
      await typeKeys(chatA, 'hello bob');
      await pressKey(chatA, 'Enter');
      const toast = await waitFor(() => toastSaying(b, 'says'), { timeout: 30000, what: "B's toast" });
      const toastText = await toast.evaluate(() => document.querySelector('[data-testid=notification-toast]').innerText);
      assert.match(toastText, /Velmor Messenger/);
      assert.doesNotMatch(toastText, /QIV/);
      await shot(toast, 'toast-product-name');

      // B fills A's list, then sends a handwriting picture; A stays at the bottom once it has loaded.
      const conv = await api(world.server, 'POST', '/api/conversations', {
        token: tokenB,
        body: { type: 'one_on_one', participantIds: [userA.id] },
      });
      const conversationId = conv.body.data.conversation.id;
      const send = (body) => api(world.server, 'POST', '/api/messages', { token: tokenB, body: { conversationId, ...body } });
      for (let i = 1; i <= 12; i++) assert.equal((await send({ content: `filler ${i}`, messageType: 'text' })).body?.success, true);
      await chatA.waitForFunction(() => document.querySelector('[data-testid=message-list]')?.innerText.includes('filler 12'), { timeout: 20000 });
      await waitFor(async () => (await shortBy(chatA)) <= 8, { what: 'A at the bottom after the fillers' });

      assert.equal((await send({ content: 'Handwriting', messageType: 'image', metadata: { imageData: pngDataUrl(60, 320) } })).body?.success, true);
      await chatA.waitForFunction(() => [...document.querySelectorAll('img[alt=Handwriting]')].some((img) => img.complete && img.naturalHeight > 0), {
        timeout: 20000,
      });
      await waitFor(async () => (await shortBy(chatA)) <= 8, { timeout: 10000, what: 'A at the bottom after the picture loaded' });

      // B turns busy: the banner appears at the top of A's list, and A is still at the bottom.
      await mouseClick(mainB, '[data-testid=user-header] button[aria-haspopup=menu]');
      await mainB.waitForFunction(() => [...document.querySelectorAll('[role=menuitem]')].some((e) => e.textContent.trim() === 'Busy'));
      await mouseClick(mainB, '[role=menuitem]', 'Busy');
      await chatA.waitForSelector('[data-testid=presence-banner]', { timeout: 20000 });
      await waitFor(async () => (await shortBy(chatA)) <= 8, { timeout: 10000, what: 'A at the bottom after the banner came' });
      await shot(chatA, 'conversation-follow-bottom');
    } finally {
      await world.stop();
    }
  });
}
