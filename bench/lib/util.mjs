// Shared pieces of the Node benchmarks: starting a pinned server, bounded waits, REST calls, raw
// WebSocket clients and summaries. Loopback only.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { repoRoot as root, serverBinary } from '../../e2e/lib/paths.mjs';
import { ANON_KEY as ANON, WebSocket } from '../../e2e/lib/server-harness.mjs';
import { sleep, waitFor } from '../../e2e/lib/wait.mjs';
import { processTree, treeMemory } from '../../e2e/lib/process-tree.mjs';
import { percentile, round3, summary } from '../../e2e/lib/responsiveness.mjs';

export { ANON, percentile, processTree, root, sleep, summary, treeMemory, WebSocket };
export const now = () => performance.now();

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

// Starts `bin` pinned to `cpus` (when taskset exists) and resolves once stdout matches `pattern`.
export function launch(bin, binArgs, pattern, cpus) {
  const haveTaskset = cpus && existsSync('/usr/bin/taskset');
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

// Starts velmor-server on free ports in `dataDir`; `api` and `hosted` are its two base URLs.
export async function launchServer(bin, dataDir, threads, extraArgs, cpus) {
  const srv = await launch(bin, ['--data-dir', dataDir, '--api-port', '0', '--hosted-port', '0', '--threads', threads,
    ...limitsOff(bin), ...extraArgs], /api listening on (\S+)\nhosted listening on (\S+)/, cpus);
  return { ...srv, api: srv.match[1], hosted: srv.match[2] };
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

