// File transfer between two real hosts through the real server: A offers a 5 MiB file, B accepts, A's
// card follows the upload that A's main window makes, and B's Open saves the very bytes in B's Downloads
// folder. An empty file and one a byte over the limit are refused with their texts and offer nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { isolate, startWorld } from '../lib/world.mjs';
import { mouseClick, shot, twoUsersInConversation, waitFor, waitText } from '../lib/ui.mjs';

const where = await isolate(import.meta.url, { timeout: 300000 });

// Chooses `path` in the system's file chooser that "Send Files" opens.
async function sendFile(chat, path) {
  const [chooser] = await Promise.all([chat.waitForFileChooser({ timeout: 15000 }), mouseClick(chat, 'button', 'Send Files')]);
  await chooser.accept([path]);
}

const cardText = (page) =>
  page.evaluate(() => [...document.querySelectorAll('[data-testid=file-transfer-card]')].map((c) => c.innerText).join('\n'));

if (where.run) {
  test('a file offered in one host lands in the other one\'s Downloads', { skip: where.skip, timeout: 240000 }, async () => {
    const world = await startWorld();
    const dir = mkdtempSync(join(tmpdir(), 'velmor-files-'));
    try {
      const { chatA, chatB } = await twoUsersInConversation(world);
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
      assert.equal(await chatA.$('[data-testid=file-transfer-card]'), null);

      // A's card records what it shows while the upload runs.
      await chatA.evaluate(() => {
        window.__cardTexts = new Set();
        new MutationObserver(() => {
          for (const c of document.querySelectorAll('[data-testid=file-status]')) window.__cardTexts.add(c.innerText);
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      await sendFile(chatA, five);
      await chatA.waitForFunction(() => document.body.innerText.includes('Waiting for acceptance...'), { timeout: 20000 });
      await chatB.waitForFunction(() => document.body.innerText.includes('Accept'), { timeout: 20000 });
      assert.match(await cardText(chatB), /five-mib\.bin\s*\(5\.00 MB\)/);
      await shot(chatB, 'files-offer-b');
      // Until the card's transfer record has loaded, Accept does nothing yet: press it until the card changes.
      await waitFor(
        async () => {
          const label = await chatB.$$eval('[role=button]', (els) => els.some((e) => e.textContent.trim() === 'Accept (Alt+W)'));
          if (!label) return true;
          await mouseClick(chatB, '[role=button]', 'Accept (Alt+W)');
          return false;
        },
        { timeout: 30000, interval: 1000, what: "B's acceptance" },
      );
      await chatA.waitForFunction(() => document.body.innerText.includes('Transfer completed'), { timeout: 60000 });
      const seen = await chatA.evaluate(() => [...window.__cardTexts]);
      assert.ok(seen.some((t) => /Uploading\.\.\. \d+%/.test(t)), `A's card showed the upload's progress: ${JSON.stringify(seen)}`);
      await chatB.waitForFunction(() => document.body.innerText.includes('Open (Alt+P)'), { timeout: 20000 });
      await shot(chatA, 'files-completed-a');
      await mouseClick(chatB, '[role=button]', 'Open (Alt+P)');
      const saved = join(world.root, 'home', 'bob', 'Downloads', 'five-mib.bin');
      await waitFor(() => existsSync(saved) && readFileSync(saved).length === original.length, { timeout: 30000, what: 'the download' });
      assert.ok(readFileSync(saved).equals(original), 'the downloaded bytes are the offered ones');
    } finally {
      rmSync(dir, { recursive: true, force: true });
      await world.stop();
    }
  });
}
