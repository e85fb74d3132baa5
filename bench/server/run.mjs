// Server benchmark (not a test): the costs that must grow with one user's own work, each beside its
// reference in the same run (alternating rounds, min/median/max).
//
//   node bench/server/run.mjs [--rounds 5] [--threads 2] [--cpus 0,1] [--only writes,latency,saturation,history]
//     [--server build/server/velmor-server] [--echo build-bench/echo-server]
//
// - writes: accepted POST /api/messages per second, 100 senders, beside the same senders on a route that
//   reads the session and publishes a change but writes nothing (POST /api/test/publish).
// - latency: POST /api/messages -> the other side's change event (from the request's start), 50
//   conversations at once and one alone, beside a raw WebSocket echo with the same 50 clients (both split
//   over five worker threads, both event-driven, alternated).
// - saturation: one subscriber of messages posted at 2,000 a second for 3 s (POST /api/messages): the rate
//   reached, connection held, nothing lost. They come from four sender processes (paced-sender.mjs) pinned
//   to the cores the server does not use.
// - fanout: server CPU per change of one user's row with 1,000 idle connections subscribed to other rows
//   of the same table, beside the same changes with no idle connection (cost must follow the subscribers).
// - history: a 1,000,000-message database of rows of real size (seeded with python3's sqlite3): a history
//   page 250,000 deep beside the same query with its JSON built in a script (and the query alone); unread
//   counts, mark read with nothing unread in a 500,000-message conversation, the newest and second pages.
// Each row ends as one line beside its reference, "ok" or "FAIL" (then the exit status is 1).
// Results go to stdout and bench/results/server.json (not committed).
import { execFile, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import path from 'node:path';
import { Worker } from 'node:worker_threads';
import { LeanHttp } from '../lib/lean-http.mjs';
import {
  ANON, WebSocket, cpuMs, http, joinFrame, launch, launchServer, makePairs, now, openAll, parseArgs, register, root, serverOptions,
  sleep, spread, stop, summary, until,
} from '../lib/util.mjs';

const args = parseArgs();
const ROUNDS = Number(args.rounds ?? 5);
const { THREADS, CPUS, SERVER } = serverOptions(args);
const ECHO = args.echo ?? path.join(root, 'build-bench/echo-server');
const ONLY = new Set((args.only ?? 'writes,latency,saturation,fanout,history').split(','));

async function startVelmor(dataDir) {
  // One benchmark user holds up to 1,000 connections (the fan-out row's idle subscribers).
  const srv = await launchServer(SERVER, dataDir, THREADS,
    ['--password-cost', 'minimal', '--enable-test-routes', '--max-connections-per-user', '100000'], CPUS);
  return { ...srv, ws: `${srv.hosted.replace('http', 'ws')}/realtime/v1/websocket?apikey=${ANON}&vsn=1.0.0` };
}

// ---- writes -------------------------------------------------------------------------------------------

// The clients of the writes and latency rows are split over CLIENT_WORKERS worker threads (the echo
// reference the same way), each sender with its own kept-alive raw socket, so that one client event loop
// does not set the pace. Each row reports the busiest worker's event-loop utilisation: near 1 would mean
// the client limits the figure.
const CLIENT_WORKERS = Number(args['client-workers'] ?? 5);

async function inWorkers(shares, tag = 'go') {
  const workers = shares.map((data) => new Worker(new URL('./client-worker.mjs', import.meta.url), { workerData: data }));
  const next = (w) => new Promise((resolve, reject) => { w.once('message', resolve); w.once('error', reject); });
  await Promise.all(workers.map(next));
  const results = workers.map(next);
  for (const w of workers) w.postMessage(tag);
  const all = await Promise.all(results);
  await Promise.all(workers.map((w) => w.terminate()));
  return {
    samples: all.flatMap((r) => r.samples), lost: all.reduce((n, r) => n + r.lost, 0),
    accepted: all.reduce((n, r) => n + r.accepted, 0), failed: all.reduce((n, r) => n + r.failed, 0),
    clientElu: Math.round(Math.max(...all.map((r) => r.elu ?? 0)) * 100) / 100,
  };
}

function split(list, parts) {
  const n = Math.min(parts, list.length);
  return Array.from({ length: n }, (_, w) => list.filter((_, i) => i % n === w));
}

// The database's size with its write-ahead log, in MiB.
function dbMiB(dir) {
  const size = (f) => (existsSync(path.join(dir, f)) ? statSync(path.join(dir, f)).size : 0);
  return Math.round(((size('velmor.db') + size('velmor.db-wal')) / 1048576) * 10) / 10;
}

async function benchWrites() {
  const dir = mkdtempSync(path.join(tmpdir(), 'velmor-bench-'));
  const srv = await startVelmor(dir);
  try {
    const pairs = await makePairs(srv.api, 100, 'w');
    const SECONDS = 2;
    const run = async (route, tag) => {
      const out = await inWorkers(split(pairs, CLIENT_WORKERS).map((share) => ({
        kind: 'writes', api: srv.api, pairs: share, route, seconds: SECONDS,
      })), tag);
      if (out.failed) throw new Error(`${out.failed} ${route} requests failed`);
      return { perSecond: out.accepted / SECONDS, clientElu: out.clientElu };
    };
    const messages = [];
    const reference = [];
    const ratios = [];
    for (let r = 0; r < ROUNDS; r++) {
      // Alternated, and the order swapped every round, so that neither side always runs first.
      const pair = r % 2 ? [await run('publish', `p${r}`), await run('messages', `m${r}`)].reverse()
        : [await run('messages', `m${r}`), await run('publish', `p${r}`)];
      pair[0].dbMiB = dbMiB(dir);
      messages.push(pair[0]);
      reference.push(pair[1]);
      ratios.push(pair[0].perSecond / pair[1].perSecond);
    }
    const m = spread(messages.map((x) => x.perSecond));
    const ref = spread(reference.map((x) => x.perSecond));
    return {
      senders: 100, clientWorkers: CLIENT_WORKERS, acceptedPerSecond: m, referenceWithoutWritePerSecond: ref,
      perRound: messages.map((x) => ({ perSecond: Math.round(x.perSecond), dbMiB: x.dbMiB })),
      ratio: spread(ratios), medianRatio: Math.round((m.median / ref.median) * 100) / 100,
      clientEluMax: Math.max(...messages.concat(reference).map((x) => x.clientElu)),
    };
  } finally {
    await stop(srv);
    rmSync(dir, { recursive: true, force: true });
  }
}

// ---- latency ------------------------------------------------------------------------------------------

async function messageLatency(srv, pairs, messagesEach) {
  const { samples, lost, clientElu } = await inWorkers(split(pairs, CLIENT_WORKERS).map((share) => ({
    kind: 'messages', url: srv.ws, api: srv.api, pairs: share, rounds: messagesEach,
  })));
  return { ...summary(samples), lost, clientElu };
}

async function echoLatency(count, rounds) {
  const echo = await launch(ECHO, [THREADS], /echo listening on (\S+)/, CPUS);
  try {
    const shares = split(Array.from({ length: count }, (_, i) => i), CLIENT_WORKERS);
    const { samples, clientElu } = await inWorkers(shares.map((share) => ({ kind: 'echo', url: echo.match[1], count: share.length, rounds })));
    return { ...summary(samples), clientElu };
  } finally {
    await stop(echo);
  }
}

async function benchLatency() {
  const dir = mkdtempSync(path.join(tmpdir(), 'velmor-bench-'));
  const srv = await startVelmor(dir);
  try {
    const pairs = await makePairs(srv.api, 50, 'l');
    const fifty = [];
    const one = [];
    const echo = [];
    for (let r = 0; r < ROUNDS; r++) {
      // Subject and reference alternated, the order swapped every round.
      if (r % 2) {
        echo.push(await echoLatency(50, 40));
        fifty.push(await messageLatency(srv, pairs, 40));
      } else {
        fifty.push(await messageLatency(srv, pairs, 40));
        echo.push(await echoLatency(50, 40));
      }
      one.push(await messageLatency(srv, pairs.slice(0, 1), 40));
    }
    const p99 = (list) => spread(list.map((s) => s.p99));
    const p50 = (list) => spread(list.map((s) => s.p50));
    return {
      fiftyConversationsP99Ms: p99(fifty), echoFiftyClientsP99Ms: p99(echo),
      ratioToEcho: spread(fifty.map((s, r) => s.p99 / echo[r].p99)),
      medianRatioToEcho: Math.round((p99(fifty).median / p99(echo).median) * 100) / 100,
      fiftyConversationsP50Ms: p50(fifty), echoFiftyClientsP50Ms: p50(echo),
      oneConversationP50Ms: p50(one), oneConversationP99Ms: p99(one),
      lost: fifty.concat(one).reduce((n, s) => n + s.lost, 0),
      clientEluMax: Math.max(...fifty.concat(one, echo).map((s) => s.clientElu)),
    };
  } finally {
    await stop(srv);
    rmSync(dir, { recursive: true, force: true });
  }
}

// ---- saturation ---------------------------------------------------------------------------------------

const SENDER_PROCESSES = 4;
// The cores left to the clients: every core but the server's (none to choose when taskset is missing).
const CLIENT_CPUS = (() => {
  if (!existsSync('/usr/bin/taskset')) return null;
  const server = new Set(CPUS.split(',').flatMap((part) => {
    const [lo, hi = lo] = part.split('-').map(Number);
    return Array.from({ length: hi - lo + 1 }, (_, i) => lo + i);
  }));
  const free = cpus().map((_, i) => i).filter((i) => !server.has(i));
  return free.length ? free.join(',') : null;
})();

function runSender(options) {
  const script = path.join(root, 'bench/server/paced-sender.mjs');
  const cmd = CLIENT_CPUS ? 'taskset' : process.execPath;
  const argv = CLIENT_CPUS ? ['-c', CLIENT_CPUS, process.execPath, script, JSON.stringify(options)] : [script, JSON.stringify(options)];
  return new Promise((resolve, reject) => {
    execFile(cmd, argv, { timeout: 60000 }, (err, stdout) => (err ? reject(err) : resolve(JSON.parse(stdout))));
  });
}

async function benchSaturation() {
  const dir = mkdtempSync(path.join(tmpdir(), 'velmor-bench-'));
  const srv = await startVelmor(dir);
  try {
    const [{ a, b, conv }] = await makePairs(srv.api, 1, 's');
    const runs = [];
    for (let r = 0; r < Math.min(ROUNDS, 3); r++) {
      let received = 0;
      let joined = false;
      let closed = false;
      const [ws] = await openAll(srv.ws, 1, (i, data) => {
        const msg = JSON.parse(data.toString());
        if (msg.event === 'postgres_changes') received++;
        else if (msg.event === 'phx_reply' && msg.ref === 'join') joined = true;
      });
      ws.on('close', () => { closed = true; });
      ws.send(joinFrame('realtime:sat', b.token, [{ event: 'INSERT', schema: 'public', table: 'messages', filter: `conversation_id=eq.${conv.id}` }]));
      await until(() => joined, 10000);
      const RATE = 2000;
      const SECONDS = 3;
      // The senders run in processes of their own on the cores the server does not use, so that the
      // client is not what limits the rate.
      const t0 = Date.now() + 1500;
      const outcomes = await Promise.all(Array.from({ length: SENDER_PROCESSES }, (_, p) => runSender({
        api: srv.api, token: a.token, conversationId: conv.id, rate: RATE, seconds: SECONDS,
        start: t0, senders: 25, offset: p, stride: SENDER_PROCESSES, tag: `s${r}`,
      })));
      const sent = outcomes.reduce((n, x) => n + x.sent, 0);
      const failed = outcomes.reduce((n, x) => n + x.failed, 0);
      const elapsed = (Math.max(...outcomes.map((x) => x.endMs)) - t0) / 1000;
      await until(() => received >= sent || closed, 10000);
      runs.push({ sent, failed, received, lost: sent - received, held: !closed, askedPerSecond: RATE,
        reachedPerSecond: Math.round(sent / elapsed) });
      ws.terminate();
    }
    return { runs, senderProcesses: SENDER_PROCESSES, dropped: runs.filter((x) => !x.held).length,
      lost: runs.reduce((n, x) => n + x.lost, 0),
      droppedInLog: srv.stderr().includes('Realtime connection dropped') };
  } finally {
    await stop(srv);
    rmSync(dir, { recursive: true, force: true });
  }
}

// ---- fanout -------------------------------------------------------------------------------------------

async function benchFanout() {
  const dir = mkdtempSync(path.join(tmpdir(), 'velmor-bench-'));
  const srv = await startVelmor(dir);
  try {
    // The reader is the writer's contact: the users feed reaches only the users related to the row.
    const [{ a: writer, b: reader }] = await makePairs(srv.api, 1, 'fan');
    const client = new LeanHttp(srv.api);
    let got = 0;
    let watching = false;
    const [watcher] = await openAll(srv.ws, 1, (i, data) => {
      const msg = JSON.parse(data.toString());
      if (msg.event === 'postgres_changes') got++;
      else if (msg.event === 'phx_reply' && msg.ref === 'join' && msg.payload.status === 'ok') watching = true;
    });
    watcher.send(joinFrame('realtime:watch', reader.token, [{ event: 'UPDATE', schema: 'public', table: 'users', filter: `id=eq.${writer.user.id}` }]));
    if (!(await until(() => watching, 10000))) throw new Error('the watcher did not join');
    const WRITES = 300;
    let lost = 0;
    const perWrite = async () => {
      const before = cpuMs(srv.child.pid);
      const start = got;
      for (let k = 0; k < WRITES; k++) {
        await client.call('PUT', '/api/users/presence', { presenceStatus: k % 2 ? 'away' : 'busy' }, writer.token);
        if (!(await until(() => got > start + k - lost, 5000))) lost++;
      }
      return (cpuMs(srv.child.pid) - before) / WRITES;
    };
    const alone = [];
    const crowded = [];
    let idle = [];
    for (let r = 0; r < ROUNDS; r++) {
      alone.push(await perWrite());
      let joined = 0;
      idle = await openAll(srv.ws, 1000, (i, data) => {
        const msg = JSON.parse(data.toString());
        if (msg.event === 'phx_reply' && msg.ref === 'join' && msg.payload.status === 'ok') joined++;
      });
      idle.forEach((ws, i) => ws.send(joinFrame(`realtime:idle-${i}`, reader.token,
        [{ event: 'UPDATE', schema: 'public', table: 'users', filter: `id=eq.someone-else-${i}` }])));
      if (!(await until(() => joined >= 1000, 30000))) throw new Error(`only ${joined} of 1000 idle joins`);
      crowded.push(await perWrite());
      for (const ws of idle) ws.terminate();
      await sleep(1000);
    }
    watcher.terminate();
    client.close();
    if (lost) throw new Error(`${lost} presence changes did not reach the watcher`);
    return { idleConnections: 1000, cpuMsPerChangeAlone: spread(alone), cpuMsPerChangeWith1000Idle: spread(crowded),
      medianRatio: Math.round((spread(crowded).median / spread(alone).median) * 100) / 100 };
  } finally {
    await stop(srv);
    rmSync(dir, { recursive: true, force: true });
  }
}

// ---- history ------------------------------------------------------------------------------------------

// 500,000 read messages in a<->b and 500,000 in b<->c, the last 10 unread for b. The rows have the size of
// real ones: texts of 20 to 400 characters with their formatting and emoticons as the front end sends them.
function seed(dbFile, convAB, convBC, a, b, c) {
  const script = `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("PRAGMA journal_mode=WAL")
text = ("Did you see the photos from the weekend? The lake was frozen over and we walked all the way to "
        "the island, then had hot chocolate at the little cafe by the pier. Call me when you are back, "
        "I want to hear everything about the trip and the new job. ") * 2
meta = '{"emoticons":[{"code":":)","position":12}],"formatting":{"bold":false,"color":"#000080","italic":false}}'
def fill(conv, sender_even, sender_odd, tag, unread):
    db.execute("""WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499999)
      INSERT INTO messages (id, conversation_id, sender_id, content, message_type, metadata, created_at, delivered_at, read_at)
      SELECT ? || i, ?, CASE i % 2 WHEN 0 THEN ? ELSE ? END, i || ' ' || substr(?, 1 + (i * 13) % 60, 20 + (i * 37) % 380),
             'text', ?, strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', '+' || (i * 0.01) || ' seconds'),
             strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', '+' || (i * 0.01) || ' seconds'),
             CASE WHEN i >= 500000 - ? AND i % 2 = 1 THEN NULL ELSE '2026-06-01T00:00:00.000Z' END FROM n""",
      (tag, conv, sender_even, sender_odd, text, meta, unread * 2))
fill(sys.argv[2], sys.argv[5], sys.argv[4], 'ab', 0)
fill(sys.argv[3], sys.argv[5], sys.argv[6], 'bc', 10)
db.commit()
db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
`;
  execFileSync('python3', ['-c', script, dbFile, convAB, convBC, a, b, c], { stdio: 'inherit' });
}

// The reference of a history page: the same cursor look-up and joined query on the same database file,
// with the page's JSON (the same objects) built in a script; its own times of `n` runs, in ms.
function scriptPage(dbFile, conv, before, n) {
  const script = `
import json, sqlite3, sys, time
db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)
conv, before, n = sys.argv[2], sys.argv[3], int(sys.argv[4])
cols = ("m.id, m.conversation_id, m.sender_id, m.content, m.message_type, m.metadata, m.created_at, m.delivered_at, "
        "m.read_at, u.id, u.email, u.username, u.display_name, u.personal_message, u.display_picture_url, "
        "u.presence_status, u.last_seen, u.is_ai_bot, u.created_at, u.updated_at")
page = ("SELECT " + cols + " FROM messages m LEFT JOIN users u ON u.id = m.sender_id WHERE m.conversation_id = ? "
        "AND (m.created_at, m.rowid) < (?, ?) ORDER BY m.created_at DESC, m.rowid DESC LIMIT 50")
query, built = [], []
for _ in range(n):
    t0 = time.perf_counter()
    cur = db.execute("SELECT created_at, rowid FROM messages WHERE id = ? AND conversation_id = ?", (before, conv)).fetchone()
    rows = db.execute(page, (conv, cur[0], cur[1])).fetchall()
    t1 = time.perf_counter()
    out = json.dumps({"data": {"messages": [{
        "id": r[0], "conversationId": r[1], "senderId": r[2], "content": r[3], "messageType": r[4],
        "metadata": json.loads(r[5]), "createdAt": r[6], "deliveredAt": r[7], "readAt": r[8],
        "sender": None if r[9] is None else {
            "id": r[9], "email": r[10], "username": r[11], "displayName": r[12], "personalMessage": r[13],
            "displayPictureUrl": r[14], "presenceStatus": r[15], "lastSeen": r[16], "isAiBot": bool(r[17]),
            "createdAt": r[18], "updatedAt": r[19]}} for r in rows]}, "success": True}, separators=(",", ":"))
    t2 = time.perf_counter()
    query.append((t1 - t0) * 1000)
    built.append((t2 - t0) * 1000)
print(json.dumps({"query": query, "queryAndJson": built, "bytes": len(out)}))
`;
  return JSON.parse(execFileSync('python3', ['-c', script, dbFile, conv, before, String(n)], { encoding: 'utf8' }));
}

async function timed(fn) {
  const start = now();
  await fn();
  return now() - start;
}

async function benchHistory() {
  const dir = mkdtempSync(path.join(tmpdir(), 'velmor-bench-'));
  let srv = await startVelmor(dir);
  try {
    const [ab] = await makePairs(srv.api, 1, 'ha');
    const c = await register(srv.api, 'histc');
    const req = await http(srv.api, 'POST', '/api/contacts/request', { contactEmail: 'histc@bench.test' }, ab.b.token);
    await http(srv.api, 'POST', '/api/contacts/accept', { requestId: req.contact.id }, c.token);
    const bc = (await http(srv.api, 'POST', '/api/conversations', { type: 'one_on_one', participantIds: [c.user.id] }, ab.b.token)).conversation;
    await stop(srv);
    const seedStart = now();
    seed(path.join(dir, 'velmor.db'), ab.conv.id, bc.id, ab.a.user.id, ab.b.user.id, c.user.id);
    const seedMs = Math.round(now() - seedStart);
    srv = await startVelmor(dir);
    // Sessions survive the restart (same data dir, same generated secret).
    const b = ab.b;
    const base = `/api/conversations/${ab.conv.id}/messages?limit=50`;
    const newest = await http(srv.api, 'GET', base, null, b.token);
    const second = `${base}&beforeMessageId=${newest.messages.at(-1).id}`;
    const deep = `${base}&beforeMessageId=ab250000`;
    const counts = await http(srv.api, 'GET', '/api/conversations/unread-counts', null, b.token);
    const marked = await http(srv.api, 'PUT', `/api/conversations/${ab.conv.id}/read`, {}, b.token);
    const client = new LeanHttp(srv.api);
    const figures = { unreadCounts: [], newestPage: [], markReadNothingUnread: [], deepPage: [], secondPage: [] };
    const reference = { deepQuery: [], deepQueryAndJson: [] };
    const ratios = [];
    const dbFile = path.join(dir, 'velmor.db');
    let pageBytes = 0;
    const PER_ROUND = 10;
    for (let r = 0; r < Math.max(ROUNDS, 5); r++) {
      // The deep page beside its script reference, alternated and the order swapped every round: the
      // median of PER_ROUND calls of each.
      const subject = async () => {
        const times = [];
        for (let k = 0; k < PER_ROUND; k++) {
          const start = now();
          const reply = await client.request('GET', deep, null, b.token);
          times.push(now() - start);
          if (reply.status !== 200 || reply.body.data.messages.length !== 50) throw new Error('the deep page is not 50 messages');
        }
        return times;
      };
      const ref = () => scriptPage(dbFile, ab.conv.id, 'ab250000', PER_ROUND);
      let mine;
      let theirs;
      if (r % 2) {
        theirs = ref();
        mine = await subject();
      } else {
        mine = await subject();
        theirs = ref();
      }
      pageBytes = theirs.bytes;
      const med = (v) => spread(v).median;
      figures.deepPage.push(med(mine));
      reference.deepQuery.push(med(theirs.query));
      reference.deepQueryAndJson.push(med(theirs.queryAndJson));
      ratios.push(med(mine) / med(theirs.queryAndJson));
      figures.unreadCounts.push(await timed(() => client.call('GET', '/api/conversations/unread-counts', null, b.token)));
      figures.newestPage.push(await timed(() => client.call('GET', base, null, b.token)));
      figures.markReadNothingUnread.push(await timed(() => client.call('PUT', `/api/conversations/${ab.conv.id}/read`, {}, b.token)));
      figures.secondPage.push(await timed(() => client.call('GET', second, null, b.token)));
    }
    client.close();
    return {
      messages: 1000000, seedMs, pageBytes, unreadFound: counts.counts, markedAtFirst: marked.markedCount,
      ...Object.fromEntries(Object.entries(figures).map(([k, v]) => [`${k}Ms`, spread(v)])),
      scriptQueryMs: spread(reference.deepQuery), scriptQueryAndJsonMs: spread(reference.deepQueryAndJson),
      deepPageRatioToScript: spread(ratios),
    };
  } finally {
    await stop(srv);
    rmSync(dir, { recursive: true, force: true });
  }
}

// The clients keep off the server's cores (threads started later inherit this).
if (CLIENT_CPUS) execFileSync('taskset', ['-a', '-p', '-c', CLIENT_CPUS, String(process.pid)], { stdio: 'ignore' });
const result = { date: new Date().toISOString(), server: SERVER, serverThreads: Number(THREADS), cpus: CPUS,
  clientCpus: CLIENT_CPUS ?? 'any', rounds: ROUNDS };
if (ONLY.has('writes')) result.writes = await benchWrites();
if (ONLY.has('latency')) result.latency = await benchLatency();
if (ONLY.has('saturation')) result.saturation = await benchSaturation();
if (ONLY.has('fanout')) result.fanout = await benchFanout();
if (ONLY.has('history')) result.history = await benchHistory();
console.log(JSON.stringify(result, null, 2));
mkdirSync(path.join(root, 'bench/results'), { recursive: true });
writeFileSync(path.join(root, 'bench/results/server.json'), JSON.stringify(result, null, 2));

// Each row beside its reference, min / median / max, and FAIL (exit 1) past its goal.
const fmt = (x) => `${x.min} / ${x.median} / ${x.max}`;
const failures = [];
const row = (text, failed) => {
  console.log(`${failed ? 'FAIL' : 'ok  '} ${text}`);
  if (failed) failures.push(text);
};
if (result.writes) {
  const w = result.writes;
  row(`accepted messages/s, 100 senders: ${fmt(w.acceptedPerSecond)} against the route without its write ${fmt(w.referenceWithoutWritePerSecond)};` +
    ` ratio per round ${fmt(w.ratio)} (goal >= 0.8); per round as the database grew: ${w.perRound.map((x) => `${x.perSecond}/s at ${x.dbMiB} MiB`).join(', ')}`,
  w.ratio.median < 0.8 || w.perRound.at(-1).perSecond < 0.8 * w.perRound[0].perSecond);
}
if (result.latency) {
  const l = result.latency;
  row(`POST message -> the other side's event, 50 conversations, p99: ${fmt(l.fiftyConversationsP99Ms)} ms against the echo p99 ${fmt(l.echoFiftyClientsP99Ms)} ms;` +
    ` ratio per round ${fmt(l.ratioToEcho)} (goal <= 3); lost ${l.lost}`, l.ratioToEcho.median > 3 || l.lost > 0);
}
if (result.saturation) {
  for (const x of result.saturation.runs)
    row(`one subscriber, messages asked at ${x.askedPerSecond}/s: reached ${x.reachedPerSecond}/s, ${x.received} of ${x.sent} received,` +
      ` ${x.held ? 'held' : 'DROPPED'}, ${x.failed} refused (the row holds only at a rate reached within 10 % of the ask)`,
    !x.held || x.lost > 0 || x.failed > 0 || x.reachedPerSecond < 0.9 * x.askedPerSecond);
}
if (result.history) {
  const h = result.history;
  row(`history page of 50 (${h.pageBytes} bytes), 250,000 deep: ${fmt(h.deepPageMs)} ms against the same query with its JSON in a script` +
    ` ${fmt(h.scriptQueryAndJsonMs)} ms (the query alone ${fmt(h.scriptQueryMs)} ms); ratio per round ${fmt(h.deepPageRatioToScript)} (goal <= 2)`,
  h.deepPageRatioToScript.median > 2);
}
process.exitCode = failures.length ? 1 : 0;
