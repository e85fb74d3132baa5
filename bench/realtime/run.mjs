// Realtime benchmark (not a test). Connects N raw vsn 1.0.0 clients that each join a change feed on
// velmor-server, writes rows through the REST API one at a time, and measures the latency from each
// write's reply to its delivery at every subscriber, the connections held and the messages lost. Beside
// it, the same N clients against a minimal Beast WebSocket echo server give the floor.
//
//   node bench/realtime/run.mjs --clients 100 --writes 200 [--threads 2] [--cpus 0,1]
//     [--server build/server/velmor-server] [--echo build-bench/echo-server]
//
// Loopback only; every wait is bounded. Results go to stdout and bench/results/realtime-<N>.json.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { LeanHttp } from '../lib/lean-http.mjs';
import {
  ANON, WebSocket, http, launch as launchPinned, launchServer, openAll, parseArgs, root, serverOptions, sleep, summary,
  until,
} from '../lib/util.mjs';

const args = parseArgs();
const N = Number(args.clients ?? 100);
const WRITES = Number(args.writes ?? 200);
const { THREADS, CPUS, SERVER } = serverOptions(args);
const ECHO = args.echo ?? path.join(root, 'build-bench/echo-server');
const WAIT_MS = 10000;
const launch = (bin, binArgs, pattern) => launchPinned(bin, binArgs, pattern, CPUS);

async function benchServer() {
  const dataDir = mkdtempSync(path.join(tmpdir(), 'velmor-bench-'));
  // Ten readers share the N connections (up to 100 each at 1,000 clients).
  const srv = await launchServer(SERVER, dataDir, THREADS, ['--password-cost', 'minimal', '--max-connections-per-user', '100000'], CPUS);
  const { api: apiUrl, hosted: hostedUrl } = srv;
  try {
    const writer = await http(apiUrl, 'POST', '/api/auth/register', { username: 'writer', email: 'writer@bench.test', password: 'secret-pass' });
    const readers = [];
    // Every reader is the writer's contact: the users feed reaches only the users related to the row.
    for (let k = 0; k < Math.min(10, N); k++) {
      const reader = await http(apiUrl, 'POST', '/api/auth/register', { username: `reader${k}`, email: `reader${k}@bench.test`, password: 'secret-pass' });
      const req = await http(apiUrl, 'POST', '/api/contacts/request', { contactEmail: `reader${k}@bench.test` }, writer.token);
      await http(apiUrl, 'POST', '/api/contacts/accept', { requestId: req.contact.id }, reader.token);
      readers.push(reader);
    }

    const joined = new Array(N).fill(false);
    const arrivals = Array.from({ length: N }, () => []);
    const onMessage = (i, data) => {
      const t = performance.now();
      const msg = JSON.parse(data.toString());
      if (msg.event === 'postgres_changes') arrivals[i].push(t);
      else if (msg.event === 'phx_reply' && msg.ref === 'join' && msg.payload.status === 'ok') joined[i] = true;
    };
    const url = `${hostedUrl.replace('http', 'ws')}/realtime/v1/websocket?apikey=${ANON}&vsn=1.0.0`;
    const t0 = performance.now();
    const sockets = await openAll(url, N, onMessage);
    sockets.forEach((ws, i) => ws.send(JSON.stringify({
      topic: `realtime:bench-${i}`, event: 'phx_join', ref: 'join', join_ref: 'join',
      payload: {
        config: { broadcast: { self: false, ack: false }, presence: { key: '', enabled: false }, private: false,
          postgres_changes: [{ event: 'UPDATE', schema: 'public', table: 'users', filter: `id=eq.${writer.user.id}` }] },
        access_token: readers[i % readers.length].token,
      },
    })));
    if (!(await until(() => joined.every(Boolean), 30000))) throw new Error(`only ${joined.filter(Boolean).length} joins`);
    const connectMs = performance.now() - t0;

    const client = new LeanHttp(apiUrl);
    const sendAt = [];
    const replyAt = [];
    const statuses = ['away', 'busy'];
    for (let k = 0; k < WRITES; k++) {
      sendAt.push(performance.now());
      await client.call('PUT', '/api/users/presence', { presenceStatus: statuses[k % 2] }, writer.token);
      replyAt.push(performance.now());
      // A change that does not reach every subscriber ends the run (the rest would only wait too).
      if (!(await until(() => arrivals.every((a) => a.length > k), WAIT_MS))) {
        console.error(`write ${k}: ${arrivals.filter((a) => a.length <= k).length} of ${N} subscribers got nothing in ${WAIT_MS} ms`);
        break;
      }
    }
    await sleep(200);
    const fromReply = [];
    const fromSend = [];
    let delivered = 0;
    for (const a of arrivals) {
      delivered += Math.min(a.length, WRITES);
      for (let k = 0; k < Math.min(a.length, replyAt.length); k++) {
        fromReply.push(a[k] - replyAt[k]);
        fromSend.push(a[k] - sendAt[k]);
      }
    }
    client.close();
    const held = sockets.filter((ws) => ws.readyState === WebSocket.OPEN).length;
    for (const ws of sockets) ws.terminate();
    return {
      connections: N, held, connectAndJoinMs: Math.round(connectMs), writes: WRITES,
      expected: N * WRITES, delivered, lost: N * WRITES - delivered,
      latencyFromReplyMs: summary(fromReply), latencyFromRequestMs: summary(fromSend),
    };
  } finally {
    srv.child.kill('SIGTERM');
    await new Promise((r) => { srv.child.once('exit', r); setTimeout(r, 3000); });
    rmSync(dataDir, { recursive: true, force: true });
  }
}

async function benchEcho() {
  const echo = await launch(ECHO, [THREADS], /echo listening on (\S+)/);
  try {
    const got = Array.from({ length: N }, () => []);
    const sockets = await openAll(echo.match[1], N, (i) => { got[i].push(performance.now()); });
    const rtts = [];
    for (let k = 0; k < WRITES; k++) {
      const sent = new Array(N);
      const frame = JSON.stringify({ topic: 'realtime:echo', event: 'postgres_changes', payload: { ids: [k], data: { pad: 'x'.repeat(600) } }, ref: null });
      for (let i = 0; i < N; i++) { sent[i] = performance.now(); sockets[i].send(frame); }
      await until(() => got.every((g) => g.length > k), WAIT_MS);
      for (let i = 0; i < N; i++) if (got[i].length > k) rtts.push(got[i][k] - sent[i]);
    }
    for (const ws of sockets) ws.terminate();
    return { connections: N, rounds: WRITES, roundTripMs: summary(rtts), lost: N * WRITES - rtts.length };
  } finally {
    echo.child.kill('SIGTERM');
  }
}

const server = await benchServer();
const echo = await benchEcho();
const result = {
  date: new Date().toISOString(), clients: N, writes: WRITES, serverThreads: Number(THREADS), cpus: CPUS,
  server, echoFloor: echo,
  // From the request's start: the write, the publish and the delivery, against the echo's round trip.
  p99RatioToFloor: Math.round((server.latencyFromRequestMs.p99 / echo.roundTripMs.p99) * 100) / 100,
};
console.log(JSON.stringify(result, null, 2));
mkdirSync(path.join(root, 'bench/results'), { recursive: true });
writeFileSync(path.join(root, `bench/results/realtime-${N}.json`), JSON.stringify(result, null, 2));
