// What survives sign-out (a tool beside the idle benchmark, not a test): a user with --contacts contacts
// signs out and in --cycles times; the main page's heap is snapshotted over the DevTools protocol after
// the second cycle and after the last, and the object kinds whose count grew are listed, largest growth
// first, with the detached DOM nodes.
//
//   VELMOR_E2E_VERBOSE=1 node bench/idle/heap-diff.mjs [--contacts 5000] [--cycles 6] [--top 40] [--save last.heapsnapshot]
import { test } from 'node:test';
import { writeFileSync } from 'node:fs';
import { isolate, startWorld } from '../../e2e/lib/world.mjs';
import { apiSession, newAccount, registerViaUi, signInViaUi, signOutFromMenu } from '../../e2e/lib/ui.mjs';
import { sleep, waitFor } from '../../e2e/lib/host-launch.mjs';
import { seedContacts } from '../../e2e/lib/server-harness.mjs';
import { parseArgs } from '../lib/util.mjs';

// The run inside the private namespace gets no command line: the options travel in the environment.
const args = { ...JSON.parse(process.env.BENCH_IDLE_ARGS ?? '{}'), ...parseArgs() };
process.env.BENCH_IDLE_ARGS = JSON.stringify(args);
const CONTACTS = Number(args.contacts ?? 5000);
const CYCLES = Math.max(3, Number(args.cycles ?? 6));
const TOP = Number(args.top ?? 40);
const where = await isolate(import.meta.url, { timeout: 1800000 });

/** Takes a heap snapshot of the page; answers per kind (node type and name) { count, size }, and the detached. */
async function snapshot(page, saveTo) {
  const cdp = await page.createCDPSession();
  const chunks = [];
  cdp.on('HeapProfiler.addHeapSnapshotChunk', ({ chunk }) => chunks.push(chunk));
  await cdp.send('HeapProfiler.enable');
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false, captureNumericValue: false });
  await cdp.detach().catch(() => {});
  if (saveTo) writeFileSync(saveTo, chunks.join(''));
  const snap = JSON.parse(chunks.join(''));
  const { node_fields: fields, node_types: [types] } = snap.snapshot.meta;
  const width = fields.length;
  const at = Object.fromEntries(fields.map((f, i) => [f, i]));
  const kinds = new Map();
  let detached = 0;
  for (let i = 0; i < snap.nodes.length; i += width) {
    const type = types[snap.nodes[i + at.type]];
    const name = snap.strings[snap.nodes[i + at.name]];
    const key = `${type}:${type === 'string' || type === 'number' ? '' : name.slice(0, 80)}`;
    const k = kinds.get(key) ?? { count: 0, size: 0 };
    k.count += 1;
    k.size += snap.nodes[i + at.self_size];
    kinds.set(key, k);
    if (at.detachedness !== undefined && snap.nodes[i + at.detachedness] === 2) detached += 1;
  }
  return { kinds, detached, total: [...kinds.values()].reduce((n, k) => n + k.size, 0) };
}

if (where.run) {
  test('heap growth over sign-out/sign-in cycles', { timeout: 1700000 }, async () => {
    const world = await startWorld();
    try {
      const account = newAccount('heap');
      const h = await world.host('heap');
      const main = await h.pageFor('main');
      await registerViaUi(main, account);
      const { user } = await apiSession(world.server, account);
      seedContacts(world.server, user.id, CONTACTS);
      let early = null;
      let late = null;
      for (let c = 1; c <= CYCLES; c++) {
        await signOutFromMenu(main);
        await signInViaUi(main, account);
        await waitFor(
          () =>
            main.evaluate((n) => {
              const counted = (key) =>
                Number(/\((\d+)\)/.exec(document.querySelector(`[data-testid=group-header-${key}]`)?.textContent ?? '')?.[1] ?? -1);
              return counted('online') + counted('offline') === n;
            }, CONTACTS),
          { timeout: 120000, what: 'the whole list' },
        );
        await sleep(3000);
        if (c === 2) early = await snapshot(main);
        if (c === CYCLES) late = await snapshot(main, args.save);
        console.log(`cycle ${c} done`);
      }
      const grown = [...late.kinds.entries()]
        .map(([key, k]) => {
          const e = early.kinds.get(key) ?? { count: 0, size: 0 };
          return { key, count: k.count - e.count, size: k.size - e.size };
        })
        .filter((g) => g.count > 0 || g.size > 0)
        .sort((a, b) => b.size - a.size)
        .slice(0, TOP);
      console.log(`heap after cycle 2: ${(early.total / 1048576).toFixed(1)} MiB, ${early.detached} detached nodes`);
      console.log(`heap after cycle ${CYCLES}: ${(late.total / 1048576).toFixed(1)} MiB, ${late.detached} detached nodes`);
      for (const g of grown) console.log(`${String(g.count).padStart(8)} ${String(Math.round(g.size / 1024)).padStart(8)} KiB  ${g.key}`);
    } finally {
      await world.stop();
    }
  });
}
