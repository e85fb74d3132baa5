// The file routes themselves (not a test): a 100 MiB upload to POST /api/files/upload and its download from
// GET /api/files/transfer/:id/download, beside the floor of the same bytes on the same socket in the same run
// (file-floor: the body copied from the socket to a file with 1 MiB reads; the file sent with sendfile).
// One raw client socket per request, the same client for both; the rounds alternate which goes first.
//
//   node bench/files/route-bench.mjs [--rounds 5] [--mib 100] [--server build/server/velmor-server]
//     [--floor build-bench/file-floor]
//
// Printed per row, min / median / max: the client's time (request start to the whole reply) and the
// server's CPU (user + system from /proc) for the route and the floor, and the route / floor ratio of each
// round. Goals: server CPU per 100 MiB at most 1 s each way, and at most 2x the floor's time each way. A
// row past its goal prints FAIL and the run exits with 1. Results go to bench/results/files-route.json.
import { createHash, randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  cpuMs, http, launch, launchServer, makePairs, now, parseArgs, root, serverOptions, spread, stop,
} from '../lib/util.mjs';

const args = parseArgs();
const ROUNDS = Number(args.rounds ?? 5);
const MIB = Number(args.mib ?? 100);
const { THREADS, CPUS, SERVER } = serverOptions(args);
const FLOOR = args.floor ?? path.join(root, 'build-bench/file-floor');
const size = Math.round(MIB * 1024 * 1024);

// One request on a fresh socket; resolves with the reply's status, the time to its last byte, and the
// body's SHA-256 when `hash` is set.
function exchange(base, head, body, hash = false) {
  const u = new URL(base);
  return new Promise((resolve, reject) => {
    const start = now();
    const s = net.connect({ host: u.hostname, port: Number(u.port), noDelay: true }, () => {
      s.write(head);
      if (body) s.write(body);
    });
    let pending = Buffer.alloc(0);
    let status = 0;
    let length = -1;
    let got = 0;
    const digest = hash ? createHash('sha256') : null;
    s.on('data', (d) => {
      if (length < 0) {
        pending = Buffer.concat([pending, d]);
        const end = pending.indexOf('\r\n\r\n');
        if (end < 0) return;
        const text = pending.subarray(0, end).toString('latin1');
        status = Number(text.slice(9, 12));
        length = Number(/\r\ncontent-length:\s*(\d+)/i.exec(text)?.[1] ?? 0);
        d = pending.subarray(end + 4);
      }
      got += d.length;
      digest?.update(d);
      if (got >= length) {
        const ms = now() - start;
        s.destroy();
        resolve({ status, ms, sha: digest?.digest('hex') });
      }
    });
    s.on('error', reject);
    s.on('close', () => reject(new Error(`connection closed after ${got} of ${length} bytes`)));
  });
}

const boundary = '----velmor-bench-boundary-7MA4YWxkTrZu0gW';
function multipart(transferId, bytes) {
  const pre = Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="transfer_id"\r\n\r\n${transferId}\r\n` +
    `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="bench.bin"\r\n` +
    'Content-Type: application/octet-stream\r\n\r\n');
  const post = Buffer.from(`\r\n--${boundary}--\r\n`);
  return Buffer.concat([pre, bytes, post]);
}

function uploadHead(u, p, token, length) {
  return `POST ${p} HTTP/1.1\r\nHost: ${u}\r\n` + (token ? `Authorization: Bearer ${token}\r\n` : '') +
    `Content-Type: multipart/form-data; boundary=${boundary}\r\nContent-Length: ${length}\r\n\r\n`;
}
const getHead = (u, p, token) => `GET ${p} HTTP/1.1\r\nHost: ${u}\r\n` + (token ? `Authorization: Bearer ${token}\r\n` : '') + '\r\n';

// The CPU `pid` spends on `fn`, with fn's result.
async function withCpu(pid, fn) {
  const before = cpuMs(pid);
  const out = await fn();
  return { ...out, cpuMs: cpuMs(pid) - before };
}

const dir = mkdtempSync(path.join(tmpdir(), 'velmor-files-bench-'));
const floorDir = path.join(dir, 'floor');
mkdirSync(floorDir);
const srv = await launchServer(SERVER, path.join(dir, 'server'), THREADS, ['--password-cost', 'minimal'], CPUS);
const floor = await launch(FLOOR, [floorDir], /floor listening on (\S+)/, CPUS);
const floorBase = floor.match[1];
const host = (base) => new URL(base).host;
try {
  const [{ a, b, conv }] = await makePairs(srv.api, 1, 'files');
  const bytes = randomBytes(size);
  const sha = createHash('sha256').update(bytes).digest('hex');

  const routeUpload = async () => {
    const offer = await http(srv.api, 'POST', '/api/files/initiate', {
      conversationId: conv.id, receiverId: b.user.id, filename: 'bench.bin', fileSize: size, mimeType: 'application/octet-stream',
    }, a.token);
    const id = offer.transferRequest.id;
    await http(srv.api, 'POST', `/api/files/transfer/${id}/accept`, {}, b.token);
    const body = multipart(id, bytes);
    const out = await withCpu(srv.child.pid, () => exchange(srv.api, uploadHead(host(srv.api), '/api/files/upload', a.token, body.length), body));
    if (out.status !== 200) throw new Error(`upload answered ${out.status}`);
    return { ...out, id };
  };
  const floorUpload = async () => {
    const body = multipart('floor', bytes);
    return withCpu(floor.child.pid, () => exchange(floorBase, uploadHead(host(floorBase), '/upload', null, body.length), body));
  };
  const routeDownload = (id) => withCpu(srv.child.pid,
    () => exchange(srv.api, getHead(host(srv.api), `/api/files/transfer/${id}/download`, b.token), null));
  const floorDownload = () => withCpu(floor.child.pid, () => exchange(floorBase, getHead(host(floorBase), '/upload.bin'), null));

  const rows = { upload: { route: [], floor: [] }, download: { route: [], floor: [] } };
  let lastId = null;
  for (let r = 0; r < ROUNDS; r++) {
    // Alternated, the order swapped every round.
    if (r % 2) {
      rows.upload.floor.push(await floorUpload());
      const up = await routeUpload();
      rows.upload.route.push(up);
      lastId = up.id;
      rows.download.floor.push(await floorDownload());
      rows.download.route.push(await routeDownload(lastId));
    } else {
      const up = await routeUpload();
      rows.upload.route.push(up);
      lastId = up.id;
      rows.upload.floor.push(await floorUpload());
      rows.download.route.push(await routeDownload(lastId));
      rows.download.floor.push(await floorDownload());
    }
  }
  // The route kept the bytes: the last upload downloaded again (untimed) has the source's hash.
  const check = await exchange(srv.api, getHead(host(srv.api), `/api/files/transfer/${lastId}/download`, b.token), null, true);
  const perHundred = 100 / MIB;
  const result = { date: new Date().toISOString(), mib: MIB, rounds: ROUNDS, server: SERVER, cpus: CPUS, sameBytes: check.sha === sha };
  const failures = [];
  if (!result.sameBytes) failures.push('the downloaded file differs from the uploaded one');
  for (const kind of ['upload', 'download']) {
    const { route, floor: ref } = rows[kind];
    const row = {
      routeMs: spread(route.map((x) => x.ms)), floorMs: spread(ref.map((x) => x.ms)),
      ratio: spread(route.map((x, i) => x.ms / ref[i].ms)),
      routeCpuMsPer100MiB: spread(route.map((x) => x.cpuMs * perHundred)),
      floorCpuMsPer100MiB: spread(ref.map((x) => x.cpuMs * perHundred)),
    };
    result[kind] = row;
    if (row.routeCpuMsPer100MiB.median > 1000) failures.push(`${kind}: server CPU ${row.routeCpuMsPer100MiB.median} ms per 100 MiB > 1000`);
    if (row.ratio.median > 2) failures.push(`${kind}: ${row.ratio.median}x the floor > 2x`);
  }
  const fmt = (s) => `${s.min} / ${s.median} / ${s.max}`;
  for (const kind of ['upload', 'download']) {
    const row = result[kind];
    console.log(`${MIB} MiB ${kind}, the route: ${fmt(row.routeMs)} ms, server CPU ${fmt(row.routeCpuMsPer100MiB)} ms per 100 MiB`);
    console.log(`  floor (${kind === 'upload' ? 'socket to file' : 'sendfile'}): ${fmt(row.floorMs)} ms, CPU ${fmt(row.floorCpuMsPer100MiB)} ms per 100 MiB;` +
      ` route / floor ${fmt(row.ratio)}`);
  }
  console.log(failures.length ? `FAIL: ${failures.join('; ')}` : 'ok: every row within its goal');
  mkdirSync(path.join(root, 'bench/results'), { recursive: true });
  writeFileSync(path.join(root, 'bench/results/files-route.json'), JSON.stringify(result, null, 2));
  process.exitCode = failures.length ? 1 : 0;
} finally {
  await stop(srv);
  await stop(floor);
  rmSync(dir, { recursive: true, force: true });
}
