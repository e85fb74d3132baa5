// Flood benchmark (not a test): with the server's send limits raised by its options, one contact sends
// COUNT nudges and then COUNT messages to another user whose conversation window is open, straight to the
// REST API in parallel batches. Throughout, the receiving host's pages (main window and conversation
// window) and the idle sender's main window are sampled every ~100 ms for their DevTools Runtime.evaluate
// round trip, and the receiving host's process tree for its memory. Reported: p50 / p99 / max of each
// page's round trip, RSS (and PSS) before / peak / after, the send rates, and whether the conversation
// ends with every message. Goal: every evaluate answered within 1 s, memory growth under 300 MiB, the
// flood sent within 60 s.
//
//   VELMOR_E2E_VERBOSE=1 node bench/flood/run.mjs            (BENCH_FLOOD_COUNT=10000, BENCH_FLOOD_PARALLEL=32)
//
// Runs in a private network namespace when root (the front end's fixed ports). Results also go to
// bench/results/flood.json (not committed).
import { test } from 'node:test';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { isolate, startWorld } from '../../e2e/lib/world.mjs';
import { twoUsersInConversation } from '../../e2e/lib/ui.mjs';
import { waitFor } from '../../e2e/lib/wait.mjs';
import { flood, poster } from '../../e2e/lib/flood.mjs';
import { root, sleep } from '../lib/util.mjs';
import { sampleEvaluate, sampleMemory } from '../../e2e/lib/responsiveness.mjs';

const COUNT = Number(process.env.BENCH_FLOOD_COUNT ?? 10000);
const PARALLEL = Number(process.env.BENCH_FLOOD_PARALLEL ?? 32);
const GOAL = { evaluateMs: 1000, memoryGrowthMiB: 300, floodSeconds: 60 };
// Far above the flood, so that every request is stored.
const RAISED_LIMITS = ['--limit-messages', '1000000/1000000', '--limit-nudges', '1000000/1000000'];

const where = await isolate(import.meta.url, { timeout: 1500000 });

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

// The ids of the messages the conversation window draws, top to bottom, and whether it is at the newest.
const drawnIds = (page) =>
  page.evaluate(() => ({
    ids: [...document.querySelectorAll('[data-testid=message-item]')].map((item) => item.dataset.messageId),
    atNewest: document.querySelector('[data-testid=message-list]')?.dataset.newest === 'true',
  }));

// CPU time of this process (the sender) over a stretch of wall time, as a share of one core.
const cpuShare = (from, wallMs) => {
  const used = process.cpuUsage(from);
  return Math.round(((used.user + used.system) / 1000 / wallMs) * 100) / 100;
};

if (where.run) {
  test(`a flood of ${COUNT} nudges and ${COUNT} messages`, { timeout: 1400000 }, async () => {
    const world = await startWorld({ serverArgs: RAISED_LIMITS });
    const stops = [];
    try {
      const { chatB, mainA, mainB, b, tokenA, userB } = await twoUsersInConversation(world);
      const send = poster(world.server.apiUrl, tokenA, PARALLEL);
      const conv = JSON.parse((await send('/api/conversations', { type: 'one_on_one', participantIds: [userB.id] })).text);
      const conversationId = conv.data.conversation.id;
      await sleep(2000); // the host settles after the sign-in and the window openings

      const stopMemory = sampleMemory(b.host.pid);
      const stopEvaluate = sampleEvaluate({ receiverMain: mainB, receiverChat: chatB, idleSender: mainA });
      stops.push(stopMemory, stopEvaluate);

      const started = performance.now();
      const cpu = process.cpuUsage();
      const nudges = await flood(COUNT, () => send(`/api/conversations/${conversationId}/nudge`, {}), PARALLEL);
      const messages = await flood(
        COUNT,
        (i) => send('/api/messages', { conversationId, content: `flood ${i}`, messageType: 'text', metadata: {} }),
        PARALLEL,
      );
      const floodMs = performance.now() - started;
      const senderCpu = cpuShare(cpu, floodMs);

      // The receiver has caught up once its conversation window draws the server's newest message last.
      const tail = await serverTail(send, conversationId, 20);
      const newest = tail.at(-1);
      let caughtUp = true;
      await waitFor(async () => (await drawnIds(chatB)).ids.at(-1) === newest, { timeout: 180000, interval: 250, what: 'the newest message drawn last' }).catch(() => {
        caughtUp = false;
      });
      const settledSeconds = (performance.now() - started) / 1000;
      await sleep(3000); // what the flood left behind (toasts, sounds) has gone
      const evaluate = await stopEvaluate();
      const memory = stopMemory();
      stops.length = 0;

      // Every message: the server stored each request, and the window's list ends with the server's newest
      // messages in the server's order, with none missing between them.
      const total = await serverTotal(send, conversationId);
      const drawn = await drawnIds(chatB);
      const drawnTail = drawn.ids.slice(-tail.length);
      const endsWithEvery = caughtUp && drawn.atNewest && JSON.stringify(drawnTail) === JSON.stringify(tail.slice(-drawnTail.length));
      send.close();

      const worst = Math.max(evaluate.receiverMain.max, evaluate.receiverChat.max);
      const growth = memory.rssMiB.peak - memory.rssMiB.before;
      const result = {
        date: new Date().toISOString(),
        count: COUNT,
        parallel: PARALLEL,
        nudges: { statuses: nudges.statuses, seconds: round1(nudges.seconds), perSecond: Math.round(COUNT / nudges.seconds) },
        messages: { statuses: messages.statuses, seconds: round1(messages.seconds), perSecond: Math.round(COUNT / messages.seconds) },
        floodSeconds: round1(floodMs / 1000),
        senderCpuCores: senderCpu,
        settledSeconds: round1(settledSeconds),
        evaluateMs: evaluate,
        memory,
        serverMessages: total,
        listEndsWithEveryMessage: endsWithEvery,
        goal: {
          ...GOAL,
          evaluateMet: worst <= GOAL.evaluateMs,
          memoryMet: growth < GOAL.memoryGrowthMiB,
          floodTimeMet: floodMs / 1000 <= GOAL.floodSeconds,
          everyMessageStored: total === 2 * COUNT && nudges.statuses[201] === COUNT && messages.statuses[201] === COUNT,
        },
      };
      const line = (name, s) => `${name.padEnd(14)} p50 ${fmt(s.p50)} / p99 ${fmt(s.p99)} / max ${fmt(s.max)} ms (${s.count} samples)`;
      console.log(`flood of ${COUNT} nudges (${result.nudges.perSecond}/s) then ${COUNT} messages (${result.messages.perSecond}/s) in ${result.floodSeconds} s, ${PARALLEL} in flight; sender CPU ${senderCpu} cores`);
      console.log(line('receiver main', evaluate.receiverMain));
      console.log(line('receiver chat', evaluate.receiverChat));
      console.log(line('idle sender', evaluate.idleSender));
      console.log(`receiver RSS before ${memory.rssMiB.before} / peak ${memory.rssMiB.peak} / after ${memory.rssMiB.after} MiB (growth ${growth} MiB); PSS ${memory.pssMiB.before} / ${memory.pssMiB.peak} / ${memory.pssMiB.after} MiB`);
      console.log(`caught up ${result.settledSeconds} s after the start; server holds ${total}; list ends with every message: ${endsWithEvery}`);
      console.log(`goal: evaluate <= ${GOAL.evaluateMs} ms ${result.goal.evaluateMet ? 'met' : 'NOT met'}; memory growth < ${GOAL.memoryGrowthMiB} MiB ${result.goal.memoryMet ? 'met' : 'NOT met'}; flood within ${GOAL.floodSeconds} s ${result.goal.floodTimeMet ? 'met' : 'NOT met'}`);
      console.log(JSON.stringify(result, null, 2));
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
