// One share of the latency row's clients, run in a worker thread of run.mjs so that the clients are not
// one busy event loop: `messages` posts to its conversations and times each change event, `echo` times
// frames against the echo server. Both wait for "go" once their sockets are ready, then post their samples.
import { parentPort, workerData } from 'node:worker_threads';
import { http, joinFrame, now, openAll, until } from '../lib/util.mjs';

const { kind, url, api, pairs, count, rounds } = workerData;
const go = new Promise((resolve) => parentPort.once('message', resolve));
const samples = [];
let lost = 0;

if (kind === 'messages') {
  const got = pairs.map(() => []);
  const joined = pairs.map(() => false);
  const sockets = await openAll(url, pairs.length, (i, data) => {
    const t = now();
    const msg = JSON.parse(data.toString());
    if (msg.event === 'postgres_changes') got[i].push(t);
    else if (msg.event === 'phx_reply' && msg.ref === 'join' && msg.payload.status === 'ok') joined[i] = true;
  });
  sockets.forEach((ws, i) => ws.send(joinFrame(`realtime:lat-${pairs[i].conv.id}`, pairs[i].b.token,
    [{ event: 'INSERT', schema: 'public', table: 'messages', filter: `conversation_id=eq.${pairs[i].conv.id}` }])));
  if (!(await until(() => joined.every(Boolean), 20000))) throw new Error('joins did not complete');
  parentPort.postMessage({ ready: true });
  await go;
  await Promise.all(pairs.map(async ({ a, conv }, i) => {
    for (let k = 0; k < rounds; k++) {
      const start = now();
      await http(api, 'POST', '/api/messages', { conversationId: conv.id, content: `l${k}` }, a.token);
      if (await until(() => got[i].length > k, 10000)) samples.push(got[i][k] - start);
      else lost++;
    }
  }));
  for (const ws of sockets) ws.terminate();
} else {
  const got = Array.from({ length: count }, () => []);
  const sockets = await openAll(url, count, (i) => { got[i].push(now()); });
  const frame = JSON.stringify({ topic: 'realtime:echo', event: 'postgres_changes', payload: { ids: [1], data: { pad: 'x'.repeat(600) } }, ref: null });
  parentPort.postMessage({ ready: true });
  await go;
  await Promise.all(sockets.map(async (ws, i) => {
    for (let k = 0; k < rounds; k++) {
      const start = now();
      ws.send(frame);
      if (await until(() => got[i].length > k, 10000)) samples.push(got[i][k] - start);
      else lost++;
    }
  }));
  for (const ws of sockets) ws.terminate();
}
parentPort.postMessage({ samples, lost });
