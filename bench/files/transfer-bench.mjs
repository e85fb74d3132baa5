// A 100 MiB file transfer between two real hosts through the real server: time from the sender's choice
// in the file chooser to the end of the upload (the sender's card says "Transfer completed"), and the
// peak extra resident memory of all processes (both hosts with their web-engine processes, the server).
// The receiver accepts as soon as its card offers it. Then B opens the file and the bytes are compared.
//
// The front end talks to the fixed ports 8787/8788; run it in a network namespace of its own (as root):
//   unshare -n sh -c 'ip link set lo up && node bench/files/transfer-bench.mjs'
// (after tools/build.sh; it uses the end-to-end harness in e2e/lib). VELMOR_BENCH_MIB sets another size.
import { randomBytes } from 'node:crypto';
import { mkdtempSync, openSync, readFileSync, rmSync, writeSync, closeSync, existsSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startWorld } from '../../e2e/lib/world.mjs';
import { mouseClick, twoUsersInConversation, waitFor } from '../../e2e/lib/ui.mjs';
import { treeMemory } from '../lib/util.mjs';

// Resident memory of the processes and all their descendants, in KiB.
const treesRss = (roots) => roots.reduce((total, pid) => total + treeMemory(pid).rssMiB * 1024, 0);

const MiB = 1024 * 1024;
const size = Number(process.env.VELMOR_BENCH_MIB || 100) * MiB;

const started = Date.now();
const step = (what) => process.stderr.write(`${((Date.now() - started) / 1000).toFixed(1)} s: ${what}\n`);
const world = await startWorld();
const dir = mkdtempSync(join(tmpdir(), 'velmor-bench-'));
try {
  const users = await twoUsersInConversation(world);
  const { a, b, chatA, chatB } = users;
  step('conversation open');
  if (process.env.VELMOR_BENCH_DEBUG) {
    for (const [n, p] of [['mainA', users.mainA], ['chatA', chatA]]) p.on('console', (m) => step(`${n}: ${m.text()}`));
    setInterval(() => chatA.evaluate(() => document.querySelector('[data-testid=file-status]')?.innerText).then((t) => step(`card: ${t}`)).catch(() => {}), 2000).unref();
  }
  const path = join(dir, 'big.bin');
  const fd = openSync(path, 'w');
  for (let written = 0; written < size; written += 8 * MiB) writeSync(fd, randomBytes(Math.min(8 * MiB, size - written)));
  closeSync(fd);

  const roots = () => [a.host.pid, b.host.pid, world.server.child.pid].filter(Boolean);
  const parts = () => ({ sender: treesRss([a.host.pid]), receiver: treesRss([b.host.pid]), all: treesRss(roots()) });
  await new Promise((r) => setTimeout(r, 3000));
  const base = parts();
  const peak = { ...base };
  const sampler = setInterval(() => {
    const now = parts();
    for (const k of Object.keys(peak)) peak[k] = Math.max(peak[k], now[k]);
  }, 50);

  // The receiver accepts the moment its card offers it.
  const accepting = chatB.waitForFunction(
    () => {
      // Until the transfer record has loaded, Accept does nothing: press it until the card changes.
      const label = [...document.querySelectorAll('[role=button]')].find((e) => e.textContent.trim() === 'Accept (Alt+W)');
      if (label) {
        label.click();
        window.__pressedAccept = true;
      }
      return !label && window.__pressedAccept === true;
    },
    { timeout: 120000, polling: 20 },
  );
  const [chooser] = await Promise.all([chatA.waitForFileChooser({ timeout: 15000 }), mouseClick(chatA, 'button', 'Send Files')]);
  const t0 = Date.now();
  step('chosen');
  await chooser.accept([path]);
  let accepted = 0;
  let done = 0;
  await Promise.all([
    accepting.then(() => {
      accepted = Date.now();
      step('accepted');
    }),
    chatA.waitForFunction(() => document.body.innerText.includes('Transfer completed'), { timeout: 300000, polling: 20 }).then(() => {
      done = Date.now();
    }),
  ]);
  clearInterval(sampler);
  step('uploaded');

  // The bytes arrive unchanged.
  await chatB.waitForFunction(() => document.body.innerText.includes('Open (Alt+P)'), { timeout: 30000 });
  await mouseClick(chatB, '[role=button]', 'Open (Alt+P)');
  const saved = join(world.root, 'home', 'bob', 'Downloads', 'big.bin');
  await waitFor(() => existsSync(saved) && statSync(saved).size === size, { timeout: 120000, what: 'the download' });
  const same = readFileSync(saved).equals(readFileSync(path));

  const mib = (kib) => (kib / 1024).toFixed(0);
  console.table([
    {
      size: `${size / MiB} MiB`,
      'choice to accepted (s)': ((accepted - t0) / 1000).toFixed(1),
      'choice to upload end (s)': ((done - t0) / 1000).toFixed(1),
      'peak extra, all (MiB)': mib(peak.all - base.all),
      'sender host (MiB)': mib(peak.sender - base.sender),
      'receiver host (MiB)': mib(peak.receiver - base.receiver),
      'download identical': same,
    },
  ]);
} finally {
  rmSync(dir, { recursive: true, force: true });
  await world.stop();
}
