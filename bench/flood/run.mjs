// Flood benchmark (not a test): with the server's send limits raised by its options, one contact floods
// another user whose conversation window is open, straight to the REST API, in phases: COUNT nudges, COUNT
// text messages, OFFERS file offers, RINGS call rings (a call started and cancelled at once, one after the
// other: a caller has one call at a time) and HANDWRITING handwriting messages with the largest picture the
// server takes (a real PNG of noise just under 512 KiB, each its own). Through each phase, until the
// receiver's conversation window draws the server's newest message last, the receiving host's pages (main
// window and conversation window) and the idle sender's main window are sampled every ~100 ms for their
// DevTools Runtime.evaluate round trip, and the receiving host's process tree for its memory. Reported per
// phase: p50 / p99 / max of each page's round trip beside the idle sender's (what the machine's load alone
// costs), RSS before / peak / after, the send rate, the receiver's realtime connections the server dropped
// for being behind, and whether the conversation ends with every message. Goal: every evaluate answered
// within 1 s, memory growth under 300 MiB, each flood sent within 60 s.
//
//   VELMOR_E2E_VERBOSE=1 node bench/flood/run.mjs
//     BENCH_FLOOD_COUNT=10000 BENCH_FLOOD_OFFERS=1000 BENCH_FLOOD_RINGS=1000 BENCH_FLOOD_HANDWRITING=150
//     BENCH_FLOOD_PARALLEL=32
//     BENCH_FLOOD_PHASES=nudges,messages,offers,rings,handwriting   (a subset runs only those, in that order)
//     BENCH_FLOOD_PROFILE=1   also records a CPU profile of both receiver pages per phase and prints where
//                             their time went (bench/results/flood-<phase>-<page>.cpuprofile)
//
// Runs in a private network namespace when root (the front end's fixed ports). Results also go to
// bench/results/flood.json (not committed).
import { test } from 'node:test';
import { randomBytes } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { isolate, startWorld } from '../../e2e/lib/world.mjs';
import { twoUsersInConversation } from '../../e2e/lib/ui.mjs';
import { waitFor } from '../../e2e/lib/wait.mjs';
import { flood, poster } from '../../e2e/lib/flood.mjs';
import { root, sleep } from '../lib/util.mjs';
import { sampleEvaluate, sampleMemory } from '../../e2e/lib/responsiveness.mjs';
import { processTree } from '../../e2e/lib/process-tree.mjs';

const COUNT = Number(process.env.BENCH_FLOOD_COUNT ?? 10000);
const OFFERS = Number(process.env.BENCH_FLOOD_OFFERS ?? 1000);
const RINGS = Number(process.env.BENCH_FLOOD_RINGS ?? 1000);
const HANDWRITING = Number(process.env.BENCH_FLOOD_HANDWRITING ?? 150);
const PARALLEL = Number(process.env.BENCH_FLOOD_PARALLEL ?? 32);
const PHASES = (process.env.BENCH_FLOOD_PHASES ?? 'nudges,messages,offers,rings,handwriting').split(',').filter(Boolean);
const PROFILE = process.env.BENCH_FLOOD_PROFILE === '1';
const GOAL = { evaluateMs: 1000, memoryGrowthMiB: 300, floodSeconds: 60 };
// Far above the flood, so that every request is stored.
const UNLIMITED = '1000000/1000000';
const RAISED_LIMITS = [
  ...['messages', 'nudges', 'file-offers', 'call-starts'].flatMap((name) => [`--limit-${name}`, UNLIMITED]),
  '--limit-message-bytes', 'off', // the handwriting flood is 150 times the largest picture
];
// The largest handwriting picture the server takes (it refuses one over 512 KiB with 413).
const LARGEST_HANDWRITING = 512 * 1024;
const { PNG } = createRequire(path.join(root, 'e2e', 'package.json'))('pngjs');

const where = await isolate(import.meta.url, { timeout: 2400000 });

// The conversation's newest `count` message ids, oldest first, as the server lists them; and its total.
async function serverTail(send, conversationId, count) {
  const { text } = await send(`/api/conversations/${conversationId}/messages?limit=${count}`, undefined, 'GET');
  return JSON.parse(text).data.messages.map((m) => m.id).reverse();
}
async function serverTotal(send, conversationId) {
  let total = 0;
  let before = '';
  for (;;) {
    const cursor = before ? `&beforeMessageId=${before}` : '';
    const { text } = await send(`/api/conversations/${conversationId}/messages?limit=100${cursor}`, undefined, 'GET');
    const page = JSON.parse(text).data.messages;
    total += page.length;
    if (page.length < 100) return total;
    before = page.at(-1).id;
  }
}

// `count` handwriting pictures as PNG data URLs, each as large as the server takes: the pad's width, as many
// rows of noise (nothing for the compression to take away, so that a decoder has the most to do per byte)
// as fit under the limit, each picture its own (no cache shares one between rows).
function largestHandwritings(count) {
  const width = 408;
  const encode = (height) => {
    const png = new PNG({ width, height, colorType: 6 });
    randomBytes(png.data.length).copy(png.data);
    return PNG.sync.write(png, { filterType: 0 });
  };
  const perRow = encode(2).length - encode(1).length;
  let height = Math.floor(LARGEST_HANDWRITING / perRow);
  while (encode(height).length > LARGEST_HANDWRITING) height -= 1;
  return Array.from({ length: count }, () => {
    const png = encode(height);
    if (png.length > LARGEST_HANDWRITING) throw new Error(`a ${width}x${height} picture of ${png.length} bytes`);
    return { width, height, bytes: png.length, dataUrl: `data:image/png;base64,${png.toString('base64')}` };
  });
}

// The ids of the messages the conversation window draws, top to bottom, and whether it is at the newest.
const drawnIds = (page) =>
  page.evaluate(() => ({
    ids: [...document.querySelectorAll('[data-testid=message-item]')].map((item) => item.dataset.messageId),
    atNewest: document.querySelector('[data-testid=message-list]')?.dataset.newest === 'true',
  }));

// What the newest drawn rows show of the kind each phase sends: the file cards' and the call lines' texts.
const drawnTail = (page, count) =>
  page.evaluate(
    (n) =>
      [...document.querySelectorAll('[data-testid=message-item]')].slice(-n).map((item) => ({
        id: item.dataset.messageId,
        text: item.innerText.replace(/\s+/g, ' ').trim().slice(0, 120),
      })),
    count,
  );

// How many handwriting pictures the conversation window draws (decoded), and how many rows only keep their room.
const drawnPictures = (page) =>
  page.evaluate(() => ({
    drawn: document.querySelectorAll('[data-testid=message-item] img[alt=Handwriting]').length,
    roomOnly: document.querySelectorAll('[data-testid=message-item] [data-testid=picture-room]').length,
  }));

// CPU time of this process (the sender) over a stretch of wall time, as a share of one core.
const cpuShare = (from, wallMs) => {
  const used = process.cpuUsage(from);
  return Math.round(((used.user + used.system) / 1000 / wallMs) * 100) / 100;
};

const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).map(Number);

const TICK_MS = 10; // USER_HZ 100

/** CPU time (ms) of every thread of a process tree, by "process kind / thread name" (renderers by their pid). */
function threadCpu(pid) {
  const out = new Map();
  for (const p of processTree(pid)) {
    let kind = 'host';
    try {
      const cmd = readFileSync(`/proc/${p}/cmdline`, 'utf8');
      const type = /--type=([\w-]+)/.exec(cmd)?.[1];
      if (type) kind = type === 'renderer' ? `renderer ${p}` : type;
      for (const t of readdirSync(`/proc/${p}/task`)) {
        const stat = readFileSync(`/proc/${p}/task/${t}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        const key = `${kind} / ${t === String(p) ? 'main' : name}`;
        out.set(key, (out.get(key) ?? 0) + (Number(fields[11]) + Number(fields[12])) * TICK_MS);
      }
    } catch {}
  }
  return out;
}

/** The threads of the tree that used the most CPU between `before` and now, over `wallMs`. */
function busiestThreads(pid, before, wallMs, count = 8) {
  const now = threadCpu(pid);
  return [...now.entries()]
    .map(([k, ms]) => [k, ms - (before.get(k) ?? 0)])
    .sort((a, b) => b[1] - a[1])
    .slice(0, count)
    .map(([k, ms]) => `${((100 * ms) / wallMs).toFixed(0).padStart(4)}% of a core ${k}`);
}

/** Counts the page's own long tasks (its script or layout holding its thread) from now on. */
const watchLongTasks = (page) =>
  page.evaluate(() => {
    window.__floodLongTasks?.observer.disconnect();
    const seen = (window.__floodLongTasks = { tasks: [], observer: null });
    seen.observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) seen.tasks.push(entry.duration);
    });
    seen.observer.observe({ entryTypes: ['longtask'] });
  });
/** The long tasks since watchLongTasks: how many over 200 ms and over 1 s, and the longest. */
const longTasks = (page) =>
  page.evaluate(() => {
    const { tasks, observer } = window.__floodLongTasks;
    observer.disconnect();
    return { over200ms: tasks.filter((d) => d > 200).length, over1s: tasks.filter((d) => d > 1000).length, maxMs: Math.round(Math.max(0, ...tasks)) };
  });

/** A CPU profile of `page` from now until the returned stop(); stop() resolves with the profile. */
async function profilePage(page) {
  const session = await page.createCDPSession();
  await session.send('Profiler.enable');
  await session.send('Profiler.setSamplingInterval', { interval: 500 });
  await session.send('Profiler.start');
  return async () => {
    const { profile } = await session.send('Profiler.stop');
    await session.detach().catch(() => undefined);
    return profile;
  };
}

/** The functions that took the most of a profile's samples by themselves, with their share. */
function topFunctions(profile, count = 12) {
  const self = new Map();
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const counts = new Map();
  for (const id of profile.samples ?? []) counts.set(id, (counts.get(id) ?? 0) + 1);
  let total = 0;
  for (const [id, n] of counts) {
    const f = byId.get(id).callFrame;
    if (f.functionName === '(idle)' || f.functionName === '(program)') continue;
    const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}:${f.columnNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + n);
    total += n;
  }
  const busy = total;
  return {
    busySamples: busy,
    top: [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, count).map(([k, n]) => `${((100 * n) / Math.max(1, busy)).toFixed(1).padStart(5)}% ${k}`),
  };
}

if (where.run) {
  test(`a flood of ${PHASES.join(', ')}`, { timeout: 2300000 }, async () => {
    const world = await startWorld({ serverArgs: RAISED_LIMITS });
    const stops = [];
    try {
      const { chatB, mainA, mainB, b, tokenA, userB } = await twoUsersInConversation(world);
      const send = poster(world.server.apiUrl, tokenA, PARALLEL);
      const conv = JSON.parse((await send('/api/conversations', { type: 'one_on_one', participantIds: [userB.id] })).text);
      const conversationId = conv.data.conversation.id;
      await sleep(2000); // the host settles after the sign-in and the window openings

      // Each phase: how many requests, how many in flight, what each sends, and the statuses that count as stored.
      const phases = {
        nudges: { count: COUNT, parallel: PARALLEL, stored: 201, one: () => send(`/api/conversations/${conversationId}/nudge`, {}) },
        messages: {
          count: COUNT,
          parallel: PARALLEL,
          stored: 201,
          one: (i) => send('/api/messages', { conversationId, content: `flood ${i}`, messageType: 'text', metadata: {} }),
        },
        offers: {
          count: OFFERS,
          parallel: PARALLEL,
          stored: 201,
          one: (i) => send('/api/files/initiate', { conversationId, filename: `flood-${i}.bin`, fileSize: 1024 + i, mimeType: 'application/octet-stream' }),
        },
        // One call at a time per caller: started, then cancelled while it rings.
        rings: {
          count: RINGS,
          parallel: 1,
          stored: 200,
          one: async () => {
            const started = await send('/api/calls/initiate', { conversationId, callType: 'voice' });
            if (started.status !== 201) return started;
            const { id } = JSON.parse(started.text).data.call;
            return send(`/api/calls/${id}/end`, {});
          },
        },
        handwriting: {
          count: HANDWRITING,
          parallel: PARALLEL,
          stored: 201,
          one: (i) =>
            send('/api/messages', { conversationId, content: 'Handwriting', messageType: 'image', metadata: { imageData: pictures[i].dataUrl } }),
        },
      };

      // Made before the phase, so that the flood is only the sending.
      const pictures = PHASES.includes('handwriting') ? largestHandwritings(HANDWRITING) : [];
      if (pictures.length) phases.handwriting.picture = `${pictures[0].width}x${pictures[0].height}, ${pictures[0].bytes} bytes`;
      const results = [];
      // The server's line for each realtime connection it dropped: how far behind it was, and why.
      const droppedLines = () => world.server.stderr.split('\n').filter((l) => l.startsWith('Realtime connection dropped:'));
      const dropped = () => droppedLines().length;
      for (const name of PHASES) {
        const phase = phases[name];
        if (!phase) throw new Error(`unknown phase ${name}`);
        const load = loadAverage();
        const stopMemory = sampleMemory(b.host.pid);
        const stopEvaluate = sampleEvaluate({ receiverMain: mainB, receiverChat: chatB, idleSender: mainA });
        stops.push(stopMemory, stopEvaluate);
        const profiles = PROFILE ? { main: await profilePage(mainB), chat: await profilePage(chatB) } : null;

        const watchedPages = { receiverMain: mainB, receiverChat: chatB, idleSender: mainA };
        for (const page of Object.values(watchedPages)) await watchLongTasks(page);
        const droppedBefore = dropped();
        const threadsBefore = threadCpu(b.host.pid);
        const started = performance.now();
        const cpu = process.cpuUsage();
        const sent = await flood(phase.count, phase.one, phase.parallel);
        const floodMs = performance.now() - started;
        const senderCpu = cpuShare(cpu, floodMs);

        // The receiver has caught up once its conversation window draws the server's newest message last.
        const tail = await serverTail(send, conversationId, 20);
        const newest = tail.at(-1);
        let caughtUp = true;
        await waitFor(async () => (await drawnIds(chatB)).ids.at(-1) === newest, { timeout: 300000, interval: 250, what: 'the newest message drawn last' }).catch(() => {
          caughtUp = false;
        });
        const settledSeconds = (performance.now() - started) / 1000;
        const threads = busiestThreads(b.host.pid, threadsBefore, performance.now() - started);
        await sleep(3000); // what the flood left behind (toasts, sounds, timers) has gone
        const evaluate = await stopEvaluate();
        const memory = stopMemory();
        const tasks = {};
        for (const [pageName, page] of Object.entries(watchedPages)) tasks[pageName] = await longTasks(page);
        stops.length = 0;
        const profile = profiles ? { main: await profiles.main(), chat: await profiles.chat() } : null;
        if (profile) {
          mkdirSync(path.join(root, 'bench/results'), { recursive: true });
          for (const [page, p] of Object.entries(profile)) writeFileSync(path.join(root, `bench/results/flood-${name}-${page}.cpuprofile`), JSON.stringify(p));
        }

        const drawn = await drawnIds(chatB);
        const drawnEnd = drawn.ids.slice(-tail.length);
        const endsWithEvery = caughtUp && drawn.atNewest && JSON.stringify(drawnEnd) === JSON.stringify(tail.slice(-drawnEnd.length));
        const growth = memory.rssMiB.peak - memory.rssMiB.before;
        const worst = Math.max(evaluate.receiverMain.max, evaluate.receiverChat.max);
        results.push({
          phase: name,
          count: phase.count,
          parallel: phase.parallel,
          picture: phase.picture,
          loadBefore: load,
          loadAfter: loadAverage(),
          statuses: sent.statuses,
          seconds: round1(sent.seconds),
          perSecond: Math.round(phase.count / sent.seconds),
          senderCpuCores: senderCpu,
          settledSeconds: round1(settledSeconds),
          evaluateMs: evaluate,
          memory,
          listEndsWithEveryMessage: endsWithEvery,
          realtimeConnectionsDropped: dropped() - droppedBefore,
          droppedBecause: droppedLines().slice(droppedBefore).map((l) => l.slice('Realtime connection dropped: '.length)),
          handwritingPictures: name === 'handwriting' ? await drawnPictures(chatB) : undefined,
          newestRows: await drawnTail(chatB, 2),
          receiverThreads: threads,
          longTasks: tasks,
          whereTimeWent: profile ? { main: topFunctions(profile.main), chat: topFunctions(profile.chat) } : undefined,
          goal: {
            evaluateMet: worst <= GOAL.evaluateMs,
            memoryMet: growth < GOAL.memoryGrowthMiB,
            floodTimeMet: sent.seconds <= GOAL.floodSeconds,
            everyRequestStored: sent.statuses[phase.stored] === phase.count,
          },
        });
      }
      const total = await serverTotal(send, conversationId);
      send.close();

      const line = (name, s) => `  ${name.padEnd(14)} p50 ${fmt(s.p50)} / p99 ${fmt(s.p99)} / max ${fmt(s.max)} ms (${s.count} samples)`;
      for (const r of results) {
        console.log(`${r.phase}: ${r.count}${r.picture ? ` (pictures ${r.picture})` : ''} (${r.perSecond}/s, ${r.parallel} in flight) in ${r.seconds} s, statuses ${JSON.stringify(r.statuses)}; sender CPU ${r.senderCpuCores} cores; load ${r.loadBefore.join(' ')} -> ${r.loadAfter.join(' ')}`);
        console.log(line('receiver main', r.evaluateMs.receiverMain));
        console.log(line('receiver chat', r.evaluateMs.receiverChat));
        console.log(line('idle sender', r.evaluateMs.idleSender));
        const m = r.memory.rssMiB;
        console.log(`  receiver RSS before ${m.before} / peak ${m.peak} / after ${m.after} MiB (growth ${m.peak - m.before} MiB)`);
        console.log(`  caught up ${r.settledSeconds} s after the start; list ends with every message: ${r.listEndsWithEveryMessage}; realtime connections dropped: ${r.realtimeConnectionsDropped}; newest rows: ${r.newestRows.map((x) => x.text).join(' | ')}`);
        for (const why of r.droppedBecause) console.log(`  dropped: ${why}`);
        if (r.handwritingPictures) console.log(`  handwriting pictures drawn ${r.handwritingPictures.drawn}, rows keeping only their room ${r.handwritingPictures.roomOnly}`);
        console.log(`  goal: evaluate <= ${GOAL.evaluateMs} ms ${r.goal.evaluateMet ? 'met' : 'NOT met'}; memory growth < ${GOAL.memoryGrowthMiB} MiB ${r.goal.memoryMet ? 'met' : 'NOT met'}; sent within ${GOAL.floodSeconds} s ${r.goal.floodTimeMet ? 'met' : 'NOT met'}; every request stored ${r.goal.everyRequestStored}`);
        console.log(`  long tasks (over 200 ms / over 1 s / longest ms): ${Object.entries(r.longTasks).map(([k, t]) => `${k} ${t.over200ms} / ${t.over1s} / ${t.maxMs}`).join('; ')}`);
        console.log(`  the receiving host's busiest threads until it caught up:\n    ${r.receiverThreads.join('\n    ')}`);
        if (r.whereTimeWent) {
          for (const [page, w] of Object.entries(r.whereTimeWent)) console.log(`  where the receiver's ${page} window spent its time (${w.busySamples} busy samples):\n    ${w.top.join('\n    ')}`);
        }
      }
      console.log(`server holds ${total} messages`);
      const result = { date: new Date().toISOString(), phases: results, serverMessages: total, goal: GOAL };
      mkdirSync(path.join(root, 'bench/results'), { recursive: true });
      writeFileSync(path.join(root, 'bench/results/flood.json'), JSON.stringify(result, null, 2));
    } finally {
      for (const stop of stops) await stop();
      await world.stop();
    }
  });
}

function round1(x) {
  return Math.round(x * 10) / 10;
}
function fmt(x) {
  return String(Math.round(x)).padStart(5);
}
