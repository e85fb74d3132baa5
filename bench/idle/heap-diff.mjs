// What survives sign-out (a tool beside the idle benchmark, not a test): a user with --contacts contacts
// signs out and in --cycles times; the main page's heap is snapshotted over the DevTools protocol after
// the second cycle and after the last, and the object kinds whose count grew are listed, largest growth
// first, with the detached DOM nodes, and for the detached elements named by --retained (by default
// forms) the chain of references that keeps the first of them alive, from a GC root.
//
//   VELMOR_E2E_VERBOSE=1 node bench/idle/heap-diff.mjs [--contacts 5000] [--cycles 6] [--top 40] [--retained HTMLFormElement] [--save last.heapsnapshot]
import { test } from 'node:test';
import { writeFileSync } from 'node:fs';
import { isolate, startWorld } from '../../e2e/lib/world.mjs';
import { listCountsAll, signInViaUi, signOutFromMenu } from '../../e2e/lib/ui.mjs';
import { sleep, waitFor } from '../../e2e/lib/host-launch.mjs';
import { parseArgs, userWithContacts } from '../lib/util.mjs';

// The run inside the private namespace gets no command line: the options travel in the environment.
const args = { ...JSON.parse(process.env.BENCH_IDLE_ARGS ?? '{}'), ...parseArgs() };
process.env.BENCH_IDLE_ARGS = JSON.stringify(args);
const CONTACTS = Number(args.contacts ?? 5000);
const CYCLES = Math.max(3, Number(args.cycles ?? 6));
const TOP = Number(args.top ?? 40);
const RETAINED = args.retained ?? 'HTMLFormElement';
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
  return { kinds, detached, total: [...kinds.values()].reduce((n, k) => n + k.size, 0), retainers: retainerChains(snap, RETAINED) };
}

/**
 * For each detached node whose name starts with `name` (up to three), the shortest chain of strong
 * references from the snapshot's root that reaches it: "kind name -[edge]-> ...", root first.
 */
function retainerChains(snap, name) {
  const { node_fields: fields, edge_fields: edgeFields, node_types: [types], edge_types: [edgeTypes] } = snap.snapshot.meta;
  const width = fields.length;
  const edgeWidth = edgeFields.length;
  const at = Object.fromEntries(fields.map((f, i) => [f, i]));
  const eat = Object.fromEntries(edgeFields.map((f, i) => [f, i]));
  const count = snap.nodes.length / width;
  const firstEdge = new Uint32Array(count + 1);
  for (let n = 0, e = 0; n < count; n++) {
    firstEdge[n] = e;
    e += snap.nodes[n * width + at.edge_count] * edgeWidth;
    firstEdge[n + 1] = e;
  }
  const label = (n) => `${types[snap.nodes[n * width + at.type]]} ${snap.strings[snap.nodes[n * width + at.name]].slice(0, 60)}`;
  const targets = [];
  for (let n = 0; n < count; n++) {
    const detached = at.detachedness !== undefined && snap.nodes[n * width + at.detachedness] === 2;
    if (detached && snap.strings[snap.nodes[n * width + at.name]].startsWith(name)) targets.push(n);
  }
  if (targets.length === 0) return [];
  // Breadth first from the root over strong edges (and, where `weak`, over weak ones too); the parent of
  // each node reached and the edge taken.
  const reach = (weak) => {
    const parent = new Int32Array(count).fill(-1);
    const via = new Array(count);
    parent[0] = 0;
    const queue = [0];
    for (let q = 0; q < queue.length; q++) {
      const n = queue[q];
      for (let e = firstEdge[n]; e < firstEdge[n + 1]; e += edgeWidth) {
        const type = edgeTypes[snap.edges[e + eat.type]];
        if ((type === 'weak' && !weak) || type === 'shortcut') continue;
        const to = snap.edges[e + eat.to_node] / width;
        if (parent[to] !== -1) continue;
        parent[to] = n;
        const edgeName = type === 'element' || type === 'hidden' || type === 'weak' ? `[${snap.edges[e + eat.name_or_index]}]` : snap.strings[snap.edges[e + eat.name_or_index]];
        via[to] = `${type}:${edgeName}`;
        queue.push(to);
      }
    }
    return { parent, via };
  };
  const strong = reach(false);
  const held = targets.filter((t) => strong.parent[t] !== -1);
  const { parent, via } = held.length > 0 ? strong : reach(true);
  const shown = (held.length > 0 ? held : targets).slice(0, 3);
  const heading = `${targets.length} detached, ${held.length} of them held by strong references${held.length ? '' : ' (the chains below take weak ones)'}`;
  return [heading, ...shown.map((t) => {
    if (parent[t] === -1) return `${label(t)}: unreachable (garbage not yet collected)`;
    const chain = [];
    for (let n = t; n !== 0; n = parent[n]) chain.push(`-[${via[n]}]-> ${label(n)}`);
    return chain.reverse().join('\n    ');
  })];
}

if (where.run) {
  test('heap growth over sign-out/sign-in cycles', { timeout: 1700000 }, async () => {
    const world = await startWorld();
    try {
      const { account, main } = await userWithContacts(world, 'heap', CONTACTS);
      let early = null;
      let late = null;
      for (let c = 1; c <= CYCLES; c++) {
        await signOutFromMenu(main);
        await signInViaUi(main, account);
        await waitFor(() => listCountsAll(main, CONTACTS), { timeout: 120000, what: 'the whole list' });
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
      console.log(`what holds the detached ${RETAINED} nodes after cycle ${CYCLES}:`);
      for (const chain of late.retainers) console.log(`  root\n    ${chain}`);
    } finally {
      await world.stop();
    }
  });
}
