// Sign-in flood benchmark (not a test): 64 clients sign in as fast as they can for 15 s while one other
// client keeps calling GET /api/auth/me; reports that client's latency, timeouts, the flood's statuses and
// the server's memory. Two floods: wrong passwords (the failure limits answer most of them) and right
// passwords of 64 accounts (every one reaches the password threads and their bounded queue).
//
//   node bench/server/login-flood.mjs [--seconds 15] [--clients 64] [--cost interactive] [--threads 2] [--cpus 0,1]
//     [--server build/server/velmor-server]
// Results go to stdout and bench/results/login-flood.json (not committed).
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchServer, now, parseArgs, root, serverOptions, sleep, stop } from '../lib/util.mjs';

const args = parseArgs();
const SECONDS = Number(args.seconds ?? 15);
const CLIENTS = Number(args.clients ?? 64);
const COST = args.cost ?? 'interactive';
const { THREADS, CPUS, SERVER } = serverOptions(args);

async function call(base, method, route, body, token, timeoutMs = 10000) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const started = now();
  try {
    const res = await fetch(base + route, {
      method, headers, body: body ? JSON.stringify(body) : undefined, signal: AbortSignal.timeout(timeoutMs),
    });
    const text = await res.text();
    return { status: res.status, ms: now() - started, body: text };
  } catch {
    return { status: 'timeout', ms: now() - started };
  }
}

const rssMiB = (pid) => {
  const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/);
  return m ? Math.round(Number(m[1]) / 1024) : null;
};
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? Math.round(s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))]) : null;
};

async function flood(name, password) {
  const dataDir = mkdtempSync(path.join(tmpdir(), 'velmor-flood-'));
  const srv = await launchServer(SERVER, dataDir, THREADS, ['--password-cost', COST], CPUS);
  const { api } = srv;
  try {
    const accounts = [];
    for (let i = 0; i < CLIENTS; i++) {
      const email = `flood${i}@bench.test`;
      const r = await call(api, 'POST', '/api/auth/register', { username: `flood${i}`, email, password: 'secret-pass' }, null, 60000);
      accounts.push({ email, token: JSON.parse(r.body).data?.token });
    }
    const probe = accounts[0].token;
    const rssBefore = rssMiB(srv.child.pid);
    const statuses = {};
    const probeMs = [];
    let probeTimeouts = 0;
    let rssPeak = rssBefore;
    const end = now() + SECONDS * 1000;
    const floodClient = async (i) => {
      while (now() < end) {
        const r = await call(api, 'POST', '/api/auth/login', { email: accounts[i].email, password: password(i) });
        statuses[r.status] = (statuses[r.status] ?? 0) + 1;
      }
    };
    const prober = async () => {
      while (now() < end) {
        const r = await call(api, 'GET', '/api/auth/me', null, probe);
        if (r.status === 'timeout') probeTimeouts += 1;
        else probeMs.push(r.ms);
        rssPeak = Math.max(rssPeak, rssMiB(srv.child.pid));
        await sleep(20);
      }
    };
    await Promise.all([...accounts.map((_, i) => floodClient(i)), prober()]);
    const result = {
      flood: name, seconds: SECONDS, clients: CLIENTS, cost: COST, statuses,
      probe: { calls: probeMs.length + probeTimeouts, timeouts: probeTimeouts, medianMs: pct(probeMs, 50), p90Ms: pct(probeMs, 90), maxMs: pct(probeMs, 100) },
      rssMiB: { before: rssBefore, peak: rssPeak, after: rssMiB(srv.child.pid) },
    };
    console.log(JSON.stringify(result));
    return result;
  } finally {
    await stop(srv);
    rmSync(dataDir, { recursive: true, force: true });
  }
}

const results = [
  await flood('wrong passwords', () => 'wrong-password'),
  await flood('right passwords', () => 'secret-pass'),
];
mkdirSync(path.join(root, 'bench/results'), { recursive: true });
writeFileSync(path.join(root, 'bench/results/login-flood.json'), JSON.stringify(results, null, 2));
