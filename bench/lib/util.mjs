// Shared pieces of the Node benchmarks: starting a pinned server (through the end-to-end harness), bounded
// waits, REST calls, raw WebSocket clients and summaries. Loopback only.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { after } from 'node:test';
import { performance } from 'node:perf_hooks';
import { repoRoot as root, serverBinary } from '../../e2e/lib/paths.mjs';
import { ANON_KEY as ANON, startServer, WebSocket } from '../../e2e/lib/server-harness.mjs';
import { sleep, waitFor } from '../../e2e/lib/wait.mjs';
import { processTree, treeMemory } from '../../e2e/lib/process-tree.mjs';
import { percentile, round3, summary } from '../../e2e/lib/responsiveness.mjs';
import { seedContacts } from '../../e2e/lib/server-harness.mjs';
import { apiSession, newAccount, registerViaUi } from '../../e2e/lib/ui.mjs';

export { ANON, percentile, processTree, root, sleep, summary, treeMemory, WebSocket };
export const now = () => performance.now();

// Outside the private network namespace: once the run inside it has ended, prints the rows it wrote to
// `file` (the JSON's `text`).
export function printRowsAfter(where, file) {
  if (where.run) return;
  after(() => {
    try {
      console.log(JSON.parse(readFileSync(file, 'utf8')).text);
    } catch {
      /* the run failed; its output says why */
    }
  });
}

// A new account registered through the main window of a new host (profile `name`), with `count`
// contacts written into the server's database: { account, host, main, user }.
export async function userWithContacts(world, name, count) {
  const account = newAccount(name);
  const host = await world.host(name);
  const main = await host.pageFor('main');
  await registerViaUi(main, account);
  const { user } = await apiSession(world.server, account);
  seedContacts(world.server, user.id, count);
  return { account, host, main, user };
}

export function parseArgs(argv = process.argv.slice(2)) {
  return Object.fromEntries(argv.reduce((acc, a, i, all) => {
    if (a.startsWith('--')) acc.push([a.slice(2), all[i + 1]]);
    return acc;
  }, []));
}

// The options every server benchmark takes: --threads, --cpus and --server.
export function serverOptions(args) {
  return {
    THREADS: String(args.threads ?? 2),
    CPUS: args.cpus ?? '0,1',
    SERVER: args.server ?? serverBinary,
  };
}

// Polls every millisecond (a latency sample waits on it); false when `ms` pass first.
export const until = (check, ms) => waitFor(check, { timeout: ms, interval: 1 }).then(() => true, () => false);

const canPin = (cpus) => !!cpus && existsSync('/usr/bin/taskset');

// Starts `bin` (a reference server) pinned to `cpus` (when taskset exists) and resolves once stdout matches
// `pattern`.
export function launch(bin, binArgs, pattern, cpus) {
  const haveTaskset = canPin(cpus);
  const cmd = haveTaskset ? 'taskset' : bin;
  const full = haveTaskset ? ['-c', cpus, bin, ...binArgs] : binArgs;
  const child = spawn(cmd, full, { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${bin} did not start\n${err}`)), 20000);
    child.on('error', reject);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(pattern);
      if (m) { clearTimeout(timer); resolve({ child, match: m, stderr: () => err }); }
    });
  });
}

// The benchmarks send far faster than a person: every per-sender limit off, where the build has them (an
// older build for a before/after comparison may not).
const SENDER_LIMITS = ['messages', 'message-bytes', 'nudges', 'winks', 'voice-clips', 'file-offers', 'call-starts',
  'contact-requests', 'picture-uploads'];
function limitsOff(bin) {
  let help = '';
  try { help = execFileSync(bin, ['--help'], { encoding: 'utf8' }); } catch { help = ''; }
  return SENDER_LIMITS.filter((k) => help.includes(`--limit-${k}`)).flatMap((k) => [`--limit-${k}`, 'off']);
}

// Starts velmor-server `bin` on free ports in `dataDir`, pinned to `cpus` (when taskset exists), through
// the end-to-end harness; `api` and `hosted` are its two base URLs.
export async function launchServer(bin, dataDir, threads, extraArgs, cpus) {
  const srv = await startServer({
    binary: bin,
    dataDir,
    args: ['--threads', threads, ...limitsOff(bin), ...extraArgs],
    // The harness hands the wrapper the data folder ($0), then the server's command line.
    wrap: canPin(cpus) ? ['taskset', '-c', cpus, 'sh', '-c', 'exec "$@"'] : [],
  });
  return { child: srv.child, api: srv.apiUrl, hosted: srv.hostedUrl, stderr: () => srv.stderr };
}

export async function stop(proc) {
  proc.child.kill('SIGTERM');
  await new Promise((r) => { proc.child.once('exit', r); setTimeout(r, 5000); });
}

// min / median / max of a few repeated figures.
export function spread(values) {
  const s = [...values].sort((a, b) => a - b);
  return { min: round3(s[0]), median: round3(percentile(s, 50)), max: round3(s.at(-1)), runs: s.length };
}

export async function openAll(url, count, onMessage) {
  const sockets = new Array(count);
  const BATCH = 50;
  for (let start = 0; start < count; start += BATCH) {
    const batch = [];
    for (let i = start; i < Math.min(count, start + BATCH); i++) {
      batch.push(new Promise((resolve, reject) => {
        const ws = new WebSocket(url, { perMessageDeflate: false });
        ws.on('message', (data) => onMessage(i, data));
        ws.once('open', () => resolve(ws));
        ws.once('error', reject);
      }).then((ws) => { sockets[i] = ws; }));
    }
    await Promise.all(batch);
  }
  return sockets;
}

export async function http(base, method, p, body, token) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const res = await fetch(base + p, { method, headers, body: body ? JSON.stringify(body) : undefined });
  const json = await res.json();
  if (!json.success) throw new Error(`${method} ${p}: ${json.error}`);
  return json.data;
}

export function joinFrame(topic, token, postgresChanges) {
  return JSON.stringify({
    topic, event: 'phx_join', ref: 'join', join_ref: 'join',
    payload: {
      config: { broadcast: { self: false, ack: false }, presence: { key: '', enabled: false }, private: false,
        postgres_changes: postgresChanges },
      access_token: token,
    },
  });
}


export async function register(api, name) {
  return http(api, 'POST', '/api/auth/register', { username: name, email: `${name}@bench.test`, password: 'secret-pass' });
}

// `pairs` pairs of befriended users with their conversation.
export async function makePairs(api, pairs, prefix) {
  const out = [];
  for (let i = 0; i < pairs; i++) {
    const a = await register(api, `${prefix}a${i}`);
    const b = await register(api, `${prefix}b${i}`);
    const req = await http(api, 'POST', '/api/contacts/request', { contactEmail: `${prefix}b${i}@bench.test` }, a.token);
    await http(api, 'POST', '/api/contacts/accept', { requestId: req.contact.id }, b.token);
    const conv = (await http(api, 'POST', '/api/conversations', { type: 'one_on_one', participantIds: [b.user.id] }, a.token)).conversation;
    out.push({ a, b, conv });
  }
  return out;
}

// CPU time (user + system) the process `pid` has used so far, in ms (clock ticks of 10 ms).
export function cpuMs(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
}
