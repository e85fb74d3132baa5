// One share of a row's clients, run in a worker thread of run.mjs so that the clients are not one busy
// event loop. Every HTTP client is a lean kept-alive socket (../lib/lean-http.mjs), one per sender.
// - `messages`: posts to its conversations and times each change event from the request's start;
// - `echo`: times frames against the echo server;
// - `writes`: its senders post as fast as the replies come for `seconds` to `route` ("messages" or the
//   test route "publish"), counting the accepted requests.
// Each waits for "go" once its sockets are ready, then posts its samples and its event-loop utilisation
// over the measured part (near 1: the client, not the server, sets the pace). The latency clients wait
// for their frames event-driven (the frame's handler takes the time and wakes the sender), never by
// polling, so that neither side is timed in steps of a poll.
import { performance } from 'node:perf_hooks';
import { parentPort, workerData } from 'node:worker_threads';
import { LeanHttp } from '../lib/lean-http.mjs';
import { joinFrame, now, openAll, until } from '../lib/util.mjs';

const { kind, url, api, pairs, count, rounds, route, seconds } = workerData;
const go = new Promise((resolve) => parentPort.once('message', resolve));
const samples = [];
let lost = 0;
let accepted = 0;
let failed = 0;
let elu = null;

// Arrival times per socket, and a wait for the k-th arrival that the frame's handler ends.
function arrivals(n) {
  const times = Array.from({ length: n }, () => []);
  const waiting = new Array(n).fill(null);
  return {
    times,
    arrived(i) {
      times[i].push(now());
      const w = waiting[i];
      if (w && times[i].length > w.k) {
        waiting[i] = null;
        clearTimeout(w.timer);
        w.resolve(true);
      }
    },
    // True once socket i has its k-th frame (counting from 0), false after `ms`.
    wait(i, k, ms = 10000) {
      if (times[i].length > k) return Promise.resolve(true);
      return new Promise((resolve) => {
        waiting[i] = { k, resolve, timer: setTimeout(() => { waiting[i] = null; resolve(false); }, ms) };
      });
    },
  };
}

const measured = async (fn) => {
  const start = performance.eventLoopUtilization();
  await fn();
  elu = performance.eventLoopUtilization(start).utilization;
};

if (kind === 'messages') {
  const got = arrivals(pairs.length);
  const joined = pairs.map(() => false);
  const clients = pairs.map(() => new LeanHttp(api));
  await Promise.all(clients.map((c) => c.connect()));
  const sockets = await openAll(url, pairs.length, (i, data) => {
    const msg = JSON.parse(data.toString());
    if (msg.event === 'postgres_changes') got.arrived(i);
    else if (msg.event === 'phx_reply' && msg.ref === 'join' && msg.payload.status === 'ok') joined[i] = true;
  });
  sockets.forEach((ws, i) => ws.send(joinFrame(`realtime:lat-${pairs[i].conv.id}`, pairs[i].b.token,
    [{ event: 'INSERT', schema: 'public', table: 'messages', filter: `conversation_id=eq.${pairs[i].conv.id}` }])));
  if (!(await until(() => joined.every(Boolean), 20000))) throw new Error('joins did not complete');
  parentPort.postMessage({ ready: true });
  await go;
  await measured(() => Promise.all(pairs.map(async ({ a, conv }, i) => {
    for (let k = 0; k < rounds; k++) {
      const start = now();
      await clients[i].call('POST', '/api/messages', { conversationId: conv.id, content: `l${k}` }, a.token);
      if (await got.wait(i, k)) samples.push(got.times[i][k] - start);
      else lost++;
    }
  })));
  for (const ws of sockets) ws.terminate();
  for (const c of clients) c.close();
} else if (kind === 'echo') {
  const got = arrivals(count);
  // Parsed like the change events above, so that both sides cost the client the same.
  const sockets = await openAll(url, count, (i, data) => {
    if (JSON.parse(data.toString()).event === 'postgres_changes') got.arrived(i);
  });
  const frame = JSON.stringify({ topic: 'realtime:echo', event: 'postgres_changes', payload: { ids: [1], data: { pad: 'x'.repeat(600) } }, ref: null });
  parentPort.postMessage({ ready: true });
  await go;
  await measured(() => Promise.all(sockets.map(async (ws, i) => {
    for (let k = 0; k < rounds; k++) {
      const start = now();
      ws.send(frame);
      if (await got.wait(i, k)) samples.push(got.times[i][k] - start);
      else lost++;
    }
  })));
  for (const ws of sockets) ws.terminate();
} else if (kind === 'writes') {
  const clients = pairs.map(() => new LeanHttp(api));
  await Promise.all(clients.map((c) => c.connect()));
  parentPort.postMessage({ ready: true });
  const tag = await go;
  await measured(async () => {
    const end = now() + seconds * 1000;
    await Promise.all(pairs.map(async ({ a, conv }, i) => {
      let n = 0;
      while (now() < end) {
        const id = `${tag}-${a.user.id}-${n++}`;
        const { status } = route === 'messages'
          ? await clients[i].request('POST', '/api/messages', { conversationId: conv.id, content: id }, a.token)
          : await clients[i].request('POST', '/api/test/publish',
            { table: 'messages', type: 'INSERT', record: { id, conversation_id: conv.id, sender_id: a.user.id, content: id } }, a.token);
        if (status < 300) accepted++;
        else failed++;
      }
    }));
  });
  for (const c of clients) c.close();
}
parentPort.postMessage({ samples, lost, accepted, failed, elu });
