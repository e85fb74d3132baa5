// File transfer between two real hosts through the real server: A offers a 5 MiB file, B accepts, A's
// card follows the upload that A's main window makes, and B's Open saves the very bytes in B's Downloads
// folder. An empty file and one a byte over the limit are refused with their texts and offer nothing; a
// name the server does not take shows the server's reason. An acceptance given while A's window is away from
// its feed of transfers starts the upload all the same (A's main window follows the transfer).
// Two files of one name, received and opened at once, each keep their bytes under a name of their own.
// A file of exactly the limit is offered before any of its bytes move (the main window uploads the chosen
// file from disk once accepted); a cancel during its upload stops the upload; an upload goes on when the
// sender closes the conversation window; the sender's card of a cancelled upload goes straight to cancelled.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import {
  closeSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  rmSync,
  truncateSync,
  writeFileSync,
  writeSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { recordEvent } from '../lib/host-launch.mjs';
import { isolate, slowUploads, startWorld } from '../lib/world.mjs';
import { mouseClick, shot, twoUsersInConversation, waitFor, waitText } from '../lib/ui.mjs';

const where = await isolate(import.meta.url, { timeout: 900000, needs: ['tc'] });
const MiB = 1024 * 1024;

// Chooses `path` in the system's file chooser that "Send Files" opens.
async function sendFile(chat, path) {
  const [chooser] = await Promise.all([chat.waitForFileChooser({ timeout: 15000 }), mouseClick(chat, 'button', 'Send Files')]);
  await chooser.accept([path]);
}

const cardText = (page) =>
  page.evaluate(() => [...document.querySelectorAll('[data-testid=file-transfer-card]')].map((c) => c.innerText).join('\n'));

// The text of each card on the page, in the list's order.
const cardTexts = (page) => page.evaluate(() => [...document.querySelectorAll('[data-testid=file-transfer-card]')].map((c) => c.innerText));

// A real click on the action `label` (e.g. "Open (Alt+P)") of the card at `index`, or false when that card shows no such action.
async function clickCardAction(page, index, label) {
  const box = await page.evaluate(
    (i, l) => {
      const card = document.querySelectorAll('[data-testid=file-transfer-card]')[i];
      const el = card && [...card.querySelectorAll('[role=button]')].find((e) => e.textContent.trim() === l);
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    },
    index,
    label,
  );
  if (!box) return false;
  await page.mouse.click(box.x, box.y);
  return true;
}

// Accept pressed once, as soon as it shows (an answer given before the card has loaded its transfer is
// carried out once it has); the card leaves its offer.
async function acceptUntilTaken(page, index) {
  await waitFor(() => clickCardAction(page, index, 'Accept (Alt+W)'), { timeout: 30000, what: `offer ${index + 1}'s Accept` });
  await waitFor(async () => !(await cardTexts(page))[index]?.includes('Accept (Alt+W)'), {
    timeout: 30000,
    what: `the acceptance of offer ${index + 1}`,
  });
}

if (where.run) {
  test('a file offered in one host lands in the other one\'s Downloads', { timeout: 240000 }, async () => {
    const world = await startWorld();
    const dir = mkdtempSync(join(tmpdir(), 'velmor-files-'));
    let liftSlowLine = () => undefined;
    try {
      const { b, chatA, chatB } = await twoUsersInConversation(world);
      const empty = join(dir, 'empty.txt');
      writeFileSync(empty, '');
      const huge = join(dir, 'huge.bin');
      writeFileSync(huge, '');
      truncateSync(huge, 104857600 + 1);
      const original = randomBytes(5 * 1024 * 1024);
      const five = join(dir, 'five-mib.bin');
      writeFileSync(five, original);

      // Refused files: their text shows, nothing is offered.
      await sendFile(chatA, empty);
      await waitText(chatA, 'File is empty');
      await sendFile(chatA, huge);
      await waitText(chatA, 'File size exceeds maximum allowed size of 100.00 MB');
      await shot(chatA, 'files-refused');
      // A legal Linux name that the server does not take: its reason shows, nothing is offered.
      const slashed = join(dir, 'back\\slash.txt');
      writeFileSync(slashed, 'not offered');
      await sendFile(chatA, slashed);
      await waitText(chatA, 'filename is not a valid file name');
      await shot(chatA, 'files-refused-name');
      assert.equal(await chatA.$('[data-testid=file-transfer-card]'), null);

      // A's card records what it shows while the upload runs.
      await chatA.evaluate(() => {
        window.__cardTexts = new Set();
        new MutationObserver(() => {
          for (const c of document.querySelectorAll('[data-testid=file-status]')) window.__cardTexts.add(c.innerText);
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      // A slow line to the server for this upload, so that its progress shows on a fast machine too.
      liftSlowLine = slowUploads('16mbit');
      await sendFile(chatA, five);
      await chatA.waitForFunction(() => document.body.innerText.includes('Waiting for acceptance...'), { timeout: 20000 });
      await chatB.waitForFunction(() => document.body.innerText.includes('Accept'), { timeout: 20000 });
      assert.match(await cardText(chatB), /five-mib\.bin\s*\(5\.00 MB\)/);
      await shot(chatB, 'files-offer-b');
      await acceptUntilTaken(chatB, 0);
      await chatA.waitForFunction(() => document.body.innerText.includes('Transfer completed'), { timeout: 60000 });
      liftSlowLine();
      liftSlowLine = () => undefined;
      const seen = await chatA.evaluate(() => [...window.__cardTexts]);
      assert.ok(seen.some((t) => /Uploading\.\.\. \d+%/.test(t)), `A's card showed the upload's progress: ${JSON.stringify(seen)}`);
      await chatB.waitForFunction(() => document.body.innerText.includes('Open (Alt+P)'), { timeout: 20000 });
      await shot(chatA, 'files-completed-a');
      await mouseClick(chatB, '[role=button]', 'Open (Alt+P)');
      const saved = join(world.root, 'home', 'bob', 'Downloads', 'five-mib.bin');
      await waitFor(() => existsSync(saved) && readFileSync(saved).length === original.length, { timeout: 30000, what: 'the download' });
      assert.ok(readFileSync(saved).equals(original), 'the downloaded bytes are the offered ones');
      await chatB.waitForFunction(() => document.body.innerText.includes('Saved as five-mib.bin in Downloads'), { timeout: 20000 });
      // The web view downloaded it with a one-use ticket in the link's address, which nothing logs.
      for (const [who, output] of [['the server', world.server.stderr], ["B's host", b.stderr()]])
        assert.ok(!output.includes('ticket='), `${who} logged a download ticket`);

      // --- B accepts while A's window is away from its feed of the conversation's transfers (its realtime
      // connection lost, the feed's join again held until the file has arrived): A's main window follows the
      // transfer itself and uploads it, and A's card shows the end of the upload it hears from the main window.
      await chatA.evaluate(() => {
        window.__heldJoins = [];
        window.__sockets = new Set();
        const send = WebSocket.prototype.send;
        WebSocket.prototype.send = function holdTransferJoin(frame) {
          window.__sockets.add(this);
          if (typeof frame === 'string' && frame.includes('phx_join') && frame.includes('realtime:file-transfers-')) {
            window.__heldJoins.push(() => send.call(this, frame));
            return undefined;
          }
          return send.call(this, frame);
        };
      });
      // The connection is known by its next frame out (its heartbeat comes every 25 s at the latest), then lost.
      await chatA.waitForFunction(() => window.__sockets.size > 0, { timeout: 40000 });
      await chatA.evaluate(() => window.__sockets.forEach((socket) => socket.close()));
      await chatA.waitForFunction(() => window.__heldJoins.length > 0, { timeout: 30000 });
      const late = join(dir, 'late.bin');
      writeFileSync(late, randomBytes(256 * 1024));
      await sendFile(chatA, late);
      await waitFor(async () => (await cardTexts(chatA))[1]?.includes('Waiting for acceptance...'), { timeout: 20000, what: "A's second card" });
      await waitFor(async () => (await cardTexts(chatB))[1]?.includes('Accept (Alt+W)'), { timeout: 20000, what: "B's second offer" });
      await acceptUntilTaken(chatB, 1);
      await waitFor(async () => (await cardTexts(chatB))[1]?.includes('Open (Alt+P)'), { timeout: 30000, what: "B's completed card" });
      await waitFor(async () => (await cardTexts(chatA))[1]?.includes('Transfer completed'), { timeout: 30000, what: "A's card told of the upload" });
      assert.ok(await chatA.evaluate(() => window.__heldJoins.length > 0), "A's feed of transfers was still joining");
      await chatA.evaluate(() => window.__heldJoins.splice(0).forEach((go) => go()));
      await shot(chatA, 'files-late-join-a');
    } finally {
      liftSlowLine();
      rmSync(dir, { recursive: true, force: true });
      await world.stop();
    }
  });

  test('two received files of one name, opened at once, both stay in Downloads', { timeout: 300000 }, async () => {
    const world = await startWorld();
    const dir = mkdtempSync(join(tmpdir(), 'velmor-files-'));
    try {
      const { chatA, chatB } = await twoUsersInConversation(world);
      const big = randomBytes(1024 * 1024);
      const small = Buffer.from('seventeen bytes!!');
      mkdirSync(join(dir, 'one'));
      mkdirSync(join(dir, 'two'));
      writeFileSync(join(dir, 'one', 'small.bin'), big);
      writeFileSync(join(dir, 'two', 'small.bin'), small);
      const downloads = join(world.root, 'home', 'bob', 'Downloads');

      // A offers both one after the other; B accepts each as soon as it shows.
      await sendFile(chatA, join(dir, 'one', 'small.bin'));
      await sendFile(chatA, join(dir, 'two', 'small.bin'));
      await waitFor(async () => (await cardTexts(chatB)).filter((t) => t.includes('Accept (Alt+W)')).length === 2, {
        timeout: 30000,
        what: "B's two offers",
      });
      await acceptUntilTaken(chatB, 0);
      await acceptUntilTaken(chatB, 1);
      await waitFor(async () => (await cardTexts(chatB)).filter((t) => t.includes('Open (Alt+P)')).length === 2, {
        timeout: 150000,
        what: 'both transfers completed on B',
      }).catch(async (error) => {
        throw new Error(`${error.message}: A's cards ${JSON.stringify(await cardTexts(chatA))}, B's ${JSON.stringify(await cardTexts(chatB))}`);
      });

      // B opens both without waiting between the clicks: the saves run at the same time.
      assert.ok(await clickCardAction(chatB, 0, 'Open (Alt+P)'));
      assert.ok(await clickCardAction(chatB, 1, 'Open (Alt+P)'));
      // Each card says where its file went.
      await waitFor(
        async () => {
          const texts = await cardTexts(chatB);
          return texts.some((t) => t.includes('Saved as small.bin in Downloads')) && texts.some((t) => t.includes('Saved as small (1).bin in Downloads'));
        },
        { timeout: 30000, what: 'the cards saying where the files went' },
      );
      // A file takes its name before its bytes are written: the cards say when both saves are done.
      assert.deepEqual(readdirSync(downloads).sort(), ['small (1).bin', 'small.bin']);
      const got = readdirSync(downloads).map((name) => readFileSync(join(downloads, name)));
      assert.ok(got.some((b) => b.equals(big)), 'the 1 MiB file is kept');
      assert.ok(got.some((b) => b.equals(small)), 'the 17-byte file is kept');

      assert.ok((await cardTexts(chatB)).every((t) => t.includes('Show in Folder (Alt+F)')));
      await shot(chatB, 'files-same-name-saved-b');

      // Opening one again saves a third copy; nothing that was there is replaced.
      const firstBefore = readFileSync(join(downloads, 'small.bin'));
      assert.ok(await clickCardAction(chatB, 0, 'Open (Alt+P)'));
      await waitFor(() => existsSync(join(downloads, 'small (2).bin')), { timeout: 30000, what: 'the third copy' });
      await chatB.waitForFunction(
        () => document.querySelectorAll('[data-testid=file-transfer-card]')[0].innerText.includes('Saved as small (2).bin in Downloads'),
        { timeout: 20000 },
      );
      assert.ok(readFileSync(join(downloads, 'small.bin')).equals(firstBefore));
      assert.equal(readdirSync(downloads).length, 3);
    } finally {
      rmSync(dir, { recursive: true, force: true });
      await world.stop();
    }
  });

  test('a 100 MiB offer shows before its bytes move, a cancel stops its upload, and an upload outlives the conversation window', { timeout: 300000 }, async () => {
    const world = await startWorld();
    const dir = mkdtempSync(join(tmpdir(), 'velmor-files-'));
    let liftSlowLine = () => undefined;
    try {
      const { chatA, chatB, mainA } = await twoUsersInConversation(world);
      // Exactly the limit, of random bytes.
      const exact = join(dir, 'exact.bin');
      const fd = openSync(exact, 'w');
      for (let written = 0; written < 100 * MiB; written += 4 * MiB) writeSync(fd, randomBytes(4 * MiB));
      closeSync(fd);
      // A's main window makes the uploads; a slow line to the server keeps each one running long enough to act during it.
      const uploads = [];
      const failedUploads = [];
      const isUpload = (request) => request.method() === 'POST' && request.url().endsWith('/api/files/upload');
      mainA.on('request', (request) => isUpload(request) && uploads.push(request));
      mainA.on('requestfailed', (request) => isUpload(request) && failedUploads.push(request.failure()?.errorText ?? 'failed'));
      const completions = await recordEvent(chatA, 'file-upload-complete');
      liftSlowLine = slowUploads('16mbit');

      await sendFile(chatA, exact);
      await waitFor(async () => (await cardTexts(chatA))[0]?.includes('Waiting for acceptance...'), { timeout: 20000, what: "A's offer" });
      assert.match((await cardTexts(chatA))[0], /exact\.bin\s*\(100\.00 MB\)/);
      assert.equal(uploads.length, 0, 'no byte has moved before the acceptance');
      await shot(chatA, 'files-big-offer-a');
      await waitFor(async () => (await cardTexts(chatB))[0]?.includes('Accept (Alt+W)'), { timeout: 20000, what: "B's offer" });
      await acceptUntilTaken(chatB, 0);
      await waitFor(async () => /Uploading\.\.\. \d+%/.test((await cardTexts(chatA))[0] ?? ''), { timeout: 30000, what: "A's upload" });
      assert.equal(uploads.length, 1);
      await shot(chatA, 'files-big-uploading-a');

      // A cancels while the bytes go up: both cards say so, and the main window stops its request. A's card
      // goes straight to "Transfer cancelled", never showing the stopped upload as a failure.
      await chatA.evaluate(() => {
        window.__afterCancel = new Set();
        new MutationObserver(() => {
          for (const c of document.querySelectorAll('[data-testid=file-status]')) window.__afterCancel.add(c.innerText);
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      assert.ok(await clickCardAction(chatA, 0, 'Cancel (Alt+Q)'));
      await waitFor(async () => (await cardTexts(chatA))[0]?.includes('Transfer cancelled'), { timeout: 20000, what: "A's cancelled card" });
      await waitFor(async () => (await cardTexts(chatB))[0]?.includes('Transfer cancelled'), { timeout: 20000, what: "B's cancelled card" });
      await waitFor(async () => (await completions()).length > 0, { timeout: 20000, what: "the main window's word on the upload" });
      assert.deepEqual((await completions()).map(({ success, error }) => ({ success, error })), [{ success: false, error: 'Upload cancelled' }]);
      await waitFor(() => failedUploads.length === 1, { timeout: 20000, what: 'the upload request ended' });
      const afterCancel = await chatA.evaluate(() => [...window.__afterCancel]);
      assert.ok(!afterCancel.some((t) => t.includes('Transfer failed')), `A's card never said failed: ${JSON.stringify(afterCancel)}`);
      await shot(chatA, 'files-big-cancelled-a');

      // A offers another file, and closes the conversation window while it goes up: the upload goes on.
      const original = randomBytes(12 * MiB);
      const twelve = join(dir, 'twelve.bin');
      writeFileSync(twelve, original);
      await sendFile(chatA, twelve);
      await waitFor(async () => (await cardTexts(chatB))[1]?.includes('Accept (Alt+W)'), { timeout: 20000, what: "B's second offer" });
      await acceptUntilTaken(chatB, 1);
      await waitFor(async () => /Uploading\.\.\. \d+%/.test((await cardTexts(chatA))[1] ?? ''), { timeout: 30000, what: "A's second upload" });
      await mouseClick(chatA, '.title-bar-controls button[aria-label=Close]');
      await waitFor(async () => (await cardTexts(chatB))[1]?.includes('Open (Alt+P)'), { timeout: 120000, what: "B's completed card" });
      assert.equal(uploads.length, 2);
      assert.equal(failedUploads.length, 1);
      assert.ok(await clickCardAction(chatB, 1, 'Open (Alt+P)'));
      const saved = join(world.root, 'home', 'bob', 'Downloads', 'twelve.bin');
      await waitFor(() => existsSync(saved) && readFileSync(saved).length === original.length, { timeout: 60000, what: 'the download' });
      assert.ok(readFileSync(saved).equals(original), 'the downloaded bytes are the offered ones');
      assert.match((await cardTexts(chatB))[0], /Transfer cancelled/, 'the cancelled transfer stays cancelled');
    } finally {
      liftSlowLine();
      rmSync(dir, { recursive: true, force: true });
      await world.stop();
    }
  });
}
