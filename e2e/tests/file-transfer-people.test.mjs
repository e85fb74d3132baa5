// File transfers as people make them, between two real hosts through the real server, with real X clicks:
// Accept pressed the moment the offer shows (before its card has loaded the transfer) is carried out, ten
// times; Open on a received 100 MiB file shows its progress, a second press while it saves makes no second
// copy, and a later Open saves another; a sender who closes the conversation window right after the offer
// still sends the file once it is accepted; a sender whose program is killed during the upload leaves both
// cards "Transfer failed" (the server's bound for bytes that can no longer come is lowered here).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { closeSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { isolate, slowUploads, startWorld, API_PORT } from '../lib/world.mjs';
import { mouseClick, openConversation, shot, signInViaUi, twoUsersInConversation, waitFor, xClick } from '../lib/ui.mjs';
import { api } from '../lib/server-harness.mjs';

const where = await isolate(import.meta.url, { timeout: 900000, needs: ['xdotool', 'tc', 'curl'] });
const MiB = 1024 * 1024;

async function sendFile(chat, path) {
  const [chooser] = await Promise.all([chat.waitForFileChooser({ timeout: 15000 }), mouseClick(chat, 'button', 'Send Files')]);
  await chooser.accept([path]);
}

const cardTexts = (page) => page.evaluate(() => [...document.querySelectorAll('[data-testid=file-transfer-card]')].map((c) => c.innerText));
// Waits for the card at `index` to show `needle`; a failure says what every card showed.
const cardWith = (page, index, needle) =>
  waitFor(async () => (await cardTexts(page))[index]?.includes(needle), { timeout: 60000, what: `card ${index + 1} showing ${needle}` }).catch(
    async (error) => {
      throw new Error(`${error.message}; the cards showed ${JSON.stringify(await cardTexts(page).catch(() => []))}`);
    },
  );

// Every text the status lines of a page's cards show, from now on.
async function recordCardTexts(page) {
  await page.evaluate(() => {
    window.__cardTexts = new Set();
    const note = () => {
      for (const c of document.querySelectorAll('[data-testid=file-status]')) window.__cardTexts.add(c.innerText);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  return () => page.evaluate(() => [...window.__cardTexts]);
}

const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

if (where.run) {
  test('Accept pressed the moment each of ten offers shows is carried out every time', { timeout: 300000 }, async () => {
    const world = await startWorld({ serverArgs: ['--limit-file-offers', 'off'] });
    const dir = mkdtempSync(join(tmpdir(), 'velmor-files-'));
    try {
      const { chatA, chatB, alice } = await twoUsersInConversation(world);
      for (let i = 0; i < 10; i++) {
        const path = join(dir, `quick-${i}.bin`);
        writeFileSync(path, randomBytes(32 * 1024));
        await sendFile(chatA, path);
        // B presses Accept as soon as it is drawn: the card may not have loaded its transfer yet.
        await chatB.waitForFunction(
          (n) => {
            const card = document.querySelectorAll('[data-testid=file-transfer-card]')[n];
            return !!card && [...card.querySelectorAll('[role=button]')].some((e) => e.textContent.trim() === 'Accept (Alt+W)');
          },
          { timeout: 30000, polling: 5 },
          i,
        );
        // The only offer still open is the new one.
        await xClick(world.display.display, alice.username, chatB, '[role=button]', 'Accept (Alt+W)');
        // Taken once: the card leaves its offer, with no second press.
        await waitFor(async () => !(await cardTexts(chatB))[i]?.includes('Accept (Alt+W)'), { timeout: 20000, what: `offer ${i + 1} taken` });
      }
      for (let i = 0; i < 10; i++) {
        await cardWith(chatB, i, 'Open (Alt+P)');
        await cardWith(chatA, i, 'Transfer completed');
      }
      await shot(chatB, 'files-ten-accepted-b');
    } finally {
      rmSync(dir, { recursive: true, force: true });
      await world.stop();
    }
  });

  test('Open on a received 100 MiB file shows its progress and saves one copy per press', { timeout: 300000 }, async () => {
    const world = await startWorld();
    const dir = mkdtempSync(join(tmpdir(), 'velmor-files-'));
    try {
      const { chatB, alice, tokenA, tokenB, userB } = await twoUsersInConversation(world);
      const conv = await api(world.server, 'POST', '/api/conversations', { token: tokenA, body: { type: 'one_on_one', participantIds: [userB.id] } });
      const conversationId = conv.body.data.conversation.id;
      const original = join(dir, 'big.bin');
      const fd = openSync(original, 'w');
      for (let written = 0; written < 100 * MiB; written += 4 * MiB) writeSync(fd, randomBytes(4 * MiB));
      closeSync(fd);
      const digest = sha(readFileSync(original));
      // The file has reached the server (offered, accepted and uploaded there): B's card offers to open it.
      const offer = await api(world.server, 'POST', '/api/files/initiate', {
        token: tokenA,
        body: { conversationId, receiverId: userB.id, filename: 'big.bin', fileSize: 100 * MiB, mimeType: 'application/octet-stream' },
      });
      const transferId = offer.body.data.transferRequest.id;
      assert.ok((await api(world.server, 'POST', `/api/files/transfer/${transferId}/accept`, { token: tokenB, body: {} })).body.success);
      const upload = spawnSync('curl', ['-sS', '-o', '/dev/null', '-w', '%{http_code}', '-H', `Authorization: Bearer ${tokenA}`,
        '-F', `transfer_id=${transferId}`, '-F', `file=@${original};filename=big.bin`, `http://127.0.0.1:${API_PORT}/api/files/upload`], { encoding: 'utf8' });
      assert.equal(upload.stdout, '200');
      await cardWith(chatB, 0, 'Open (Alt+P)');

      // The web view's own download machinery fetches the file and reports it every half second, so its
      // progress is there to see without a slower line (DevTools' throttling holds such a download at 0 %).
      const seen = await recordCardTexts(chatB);
      const downloads = join(world.root, 'home', 'bob', 'Downloads');
      // Two presses in a row on Open, as an impatient person gives them.
      await xClick(world.display.display, alice.username, chatB, '[role=button]', 'Open (Alt+P)', { presses: 2 });
      await chatB.waitForFunction(() => /Saving\.\.\. \d+%/.test(document.body.innerText), { timeout: 30000, polling: 20 });
      await shot(chatB, 'files-open-saving-b');
      await cardWith(chatB, 0, 'Saved as big.bin in Downloads');
      await shot(chatB, 'files-open-saved-b');
      assert.ok((await seen()).some((t) => /Saving\.\.\. \d+%/.test(t)), 'the card showed how far the save was');
      assert.deepEqual(readdirSync(downloads), ['big.bin'], 'one copy, and no temporary file left');
      assert.equal(sha(readFileSync(join(downloads, 'big.bin'))), digest);

      // A later Open saves another copy under a free name; the first stays.
      await xClick(world.display.display, alice.username, chatB, '[role=button]', 'Open (Alt+P)');
      await cardWith(chatB, 0, 'Saved as big (1).bin in Downloads');
      assert.deepEqual(readdirSync(downloads).sort(), ['big (1).bin', 'big.bin']);
      assert.equal(sha(readFileSync(join(downloads, 'big (1).bin'))), digest);
      assert.ok((await cardTexts(chatB))[0].includes('Show in Folder (Alt+F)'));
    } finally {
      rmSync(dir, { recursive: true, force: true });
      await world.stop();
    }
  });

  test("a sender's window closed after the offer does not hold up the file, and a sender killed during the upload fails both cards", { timeout: 400000 }, async () => {
    const world = await startWorld({ serverEnv: { VELMOR_FILE_UPLOAD_STALL: '3' } });
    const dir = mkdtempSync(join(tmpdir(), 'velmor-files-'));
    let liftSlowLine = () => undefined;
    try {
      const users = await twoUsersInConversation(world);
      const { chatA, chatB, alice, bob, userB } = users;
      const bytes = randomBytes(3 * MiB);
      const path = join(dir, 'closed.bin');
      writeFileSync(path, bytes);
      await sendFile(chatA, path);
      await cardWith(chatA, 0, 'Waiting for acceptance...');
      // A closes the conversation window at once; B accepts afterwards.
      await xClick(world.display.display, bob.username, chatA, '.title-bar-controls button[aria-label=Close]');
      await waitFor(() => chatA.isClosed(), { timeout: 20000, what: "A's conversation window closed" });
      await cardWith(chatB, 0, 'Accept (Alt+W)');
      await xClick(world.display.display, alice.username, chatB, '[role=button]', 'Accept (Alt+W)');
      await cardWith(chatB, 0, 'Open (Alt+P)');
      await xClick(world.display.display, alice.username, chatB, '[role=button]', 'Open (Alt+P)');
      await cardWith(chatB, 0, 'Saved as closed.bin in Downloads');
      assert.ok(readFileSync(join(world.root, 'home', 'bob', 'Downloads', 'closed.bin')).equals(bytes));
      await shot(chatB, 'files-sender-window-closed-b');

      // A's program is killed while the bytes of a second file go up (a slow line keeps the upload running).
      const chatA2 = await openConversation(users.a, users.mainA, bob.username, userB.id);
      const big = join(dir, 'killed.bin');
      writeFileSync(big, randomBytes(40 * MiB));
      liftSlowLine = slowUploads('16mbit');
      await sendFile(chatA2, big);
      await cardWith(chatB, 1, 'Accept (Alt+W)');
      await xClick(world.display.display, alice.username, chatB, '[role=button]', 'Accept (Alt+W)');
      await waitFor(async () => /Uploading\.\.\. \d+%/.test((await cardTexts(chatA2))[1] ?? ''), { timeout: 60000, what: "A's upload under way" });
      await cardWith(chatB, 1, 'Waiting for sender...');
      process.kill(users.a.host.pid, 'SIGKILL');
      await cardWith(chatB, 1, 'Transfer failed');
      liftSlowLine();
      liftSlowLine = () => undefined;
      await shot(chatB, 'files-sender-killed-b');

      // A starts again: its card of that transfer says the same.
      const again = await users.a.restart();
      const mainA = await again.pageFor('main');
      await signInViaUi(mainA, alice).catch(() => undefined);
      await mainA.waitForFunction(() => document.documentElement.dataset.authState === 'signed-in', { timeout: 60000, polling: 100 });
      const chatA3 = await openConversation(again, mainA, bob.username, userB.id);
      await cardWith(chatA3, 1, 'Transfer failed');
      assert.match((await cardTexts(chatA3))[0], /Transfer completed/);
      await shot(chatA3, 'files-sender-killed-a');
    } finally {
      liftSlowLine();
      rmSync(dir, { recursive: true, force: true });
      await world.stop();
    }
  });
}
