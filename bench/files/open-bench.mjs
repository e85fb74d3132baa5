// Open on a received 100 MiB file in a real host, beside curl downloading the same bytes from the same
// download route to a file, alternating, in one run. For the host: from the click on "Open" to the card
// saying "Saved as ..." (the file whole in the Downloads folder under its own name), with the peak extra
// resident memory of the receiver's host tree (the host and its web-engine processes). For curl: its own
// time for the GET of the download route with the same token, written to a file on the same disk.
//
//   node bench/files/open-bench.mjs      (as root, after tools/build.sh; it uses the end-to-end harness in e2e/lib)
//
// It runs itself in the harness's private network namespace (the front end talks to the fixed ports 8787/8788).
// VELMOR_BENCH_MIB sets the size (default 100, the largest file that can be offered), VELMOR_BENCH_ROUNDS the
// number of rounds (default 5). It fails (exit code 1) when the host's median takes more than twice curl's.
import { spawn, spawnSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { closeSync, existsSync, mkdtempSync, openSync, readFileSync, rmSync, statSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const { inNamespace, runInNamespace, startWorld, API_PORT } = await import('../../e2e/lib/world.mjs');
if (!inNamespace()) {
  // The harness's own private network namespace (as root).
  const run = runInNamespace([fileURLToPath(import.meta.url)], { stdio: 'inherit', timeout: 3600000 });
  if (run.error) console.error(`cannot run in a private network namespace: ${run.error.message}`);
  process.exit(run.status ?? 1);
}
const { mouseClick, twoUsersInConversation } = await import('../../e2e/lib/ui.mjs');
const { api } = await import('../../e2e/lib/server-harness.mjs');
const { spread, treeMemory } = await import('../lib/util.mjs');

const MiB = 1024 * 1024;
const size = Math.round(Number(process.env.VELMOR_BENCH_MIB || 100) * MiB);
const rounds = Number(process.env.VELMOR_BENCH_ROUNDS || 5);
const apiBase = `http://127.0.0.1:${API_PORT}`;
const ALLOWED_RATIO = 2;

const started = Date.now();
const step = (what) => process.stderr.write(`${((Date.now() - started) / 1000).toFixed(1)} s: ${what}\n`);
const rssMiB = (pid) => treeMemory(pid).rssMiB;

// curl's own time for the GET of the download route into `out`.
function curlDownload(transferId, token, out) {
  return new Promise((resolve, reject) => {
    let written = '';
    const child = spawn('curl', [
      '-sS', '-o', out, '-w', '%{http_code} %{time_total}',
      '-H', `Authorization: Bearer ${token}`,
      `${apiBase}/api/files/transfer/${transferId}/download`,
    ], { stdio: ['ignore', 'pipe', 'inherit'] });
    child.stdout.on('data', (d) => (written += d));
    child.on('error', reject);
    child.on('exit', () => {
      const [status, seconds] = written.trim().split(' ');
      if (status !== '200') reject(new Error(`curl download: ${status}`));
      else resolve(Number(seconds));
    });
  });
}

const world = await startWorld({ serverArgs: ['--limit-file-offers', 'off'] });
const dir = mkdtempSync(join(tmpdir(), 'velmor-bench-'));
try {
  const { b, chatB, tokenA, tokenB, userB } = await twoUsersInConversation(world);
  const conv = await api(world.server, 'POST', '/api/conversations', { token: tokenA, body: { type: 'one_on_one', participantIds: [userB.id] } });
  const conversationId = conv.body?.data?.conversation?.id;
  if (!conversationId) throw new Error(`no conversation: ${conv.text}`);

  const original = join(dir, 'bytes.bin');
  const fd = openSync(original, 'w');
  for (let written = 0; written < size; written += 8 * MiB) writeSync(fd, randomBytes(Math.min(8 * MiB, size - written)));
  closeSync(fd);
  const digest = createHash('sha256').update(readFileSync(original)).digest('hex');

  // The file arrives in the conversation: offered and accepted at the server, uploaded by curl.
  const filename = 'received.bin';
  const offer = await api(world.server, 'POST', '/api/files/initiate', {
    token: tokenA,
    body: { conversationId, receiverId: userB.id, filename, fileSize: size, mimeType: 'application/octet-stream' },
  });
  const transferId = offer.body?.data?.transferRequest?.id;
  if (!transferId) throw new Error(`offer refused: ${offer.text}`);
  const accept = await api(world.server, 'POST', `/api/files/transfer/${transferId}/accept`, { token: tokenB, body: {} });
  if (!accept.body?.success) throw new Error(`accept refused: ${accept.text}`);
  const upload = spawnSync('curl', [
    '-sS', '-o', '/dev/null', '-w', '%{http_code}', '-H', `Authorization: Bearer ${tokenA}`,
    '-F', `transfer_id=${transferId}`, '-F', `file=@${original};filename=${filename};type=application/octet-stream`,
    `${apiBase}/api/files/upload`,
  ], { encoding: 'utf8' });
  if (upload.stdout !== '200') throw new Error(`upload: ${upload.stdout} ${upload.stderr}`);
  await chatB.waitForFunction(() => document.body.innerText.includes('Open (Alt+P)'), { timeout: 60000, polling: 50 });
  step('the received file shows on the card');

  const downloads = join(world.root, 'home', b.name, 'Downloads');
  const cardText = () => chatB.evaluate(() => document.querySelector('[data-testid=file-transfer-card]')?.innerText ?? '');

  async function hostRound(i) {
    // Each round's copy takes the first free name: the earlier ones are removed, so it is the plain name.
    const base = rssMiB(b.host.pid);
    let peak = base;
    const sampler = setInterval(() => (peak = Math.max(peak, rssMiB(b.host.pid))), 50);
    const t0 = Date.now();
    await mouseClick(chatB, '[role=button]', 'Open (Alt+P)');
    await chatB.waitForFunction((name) => document.body.innerText.includes(`Saved as ${name} in Downloads`) && !document.body.innerText.includes('Saving...'), { timeout: 600000, polling: 10 }, filename);
    const seconds = (Date.now() - t0) / 1000;
    clearInterval(sampler);
    const saved = join(downloads, filename);
    if (!existsSync(saved) || statSync(saved).size !== size) throw new Error(`round ${i}: the saved file is not whole: ${await cardText()}`);
    if (i === rounds - 1 && createHash('sha256').update(readFileSync(saved)).digest('hex') !== digest) throw new Error('the saved bytes differ');
    rmSync(saved);
    return { host: seconds, memory: peak - base };
  }

  async function curlRound(i) {
    const out = join(downloads, `curl-${i}.bin`);
    const seconds = await curlDownload(transferId, tokenB, out);
    if (statSync(out).size !== size) throw new Error('curl did not get the whole file');
    rmSync(out);
    return seconds;
  }

  // Rounds alternate which of the two goes first (an object's fields are taken in order).
  const rows = [];
  for (let i = 0; i < rounds; i++) {
    const row = i % 2 === 0 ? { ...(await hostRound(i)), curl: await curlRound(i) } : { curl: await curlRound(i), ...(await hostRound(i)) };
    row.ratio = row.host / row.curl;
    rows.push(row);
    step(`round ${i + 1}: Open ${row.host.toFixed(2)} s, curl ${row.curl.toFixed(2)} s, x${row.ratio.toFixed(2)}, +${row.memory.toFixed(0)} MiB`);
  }

  const figure = (key) => spread(rows.map((r) => r[key]));
  const shown = (key, digits = 2) => {
    const { min, median, max } = figure(key);
    return [min, median, max].map((v) => v.toFixed(digits)).join(' / ');
  };
  console.log(`\n${size / MiB} MiB, ${rounds} rounds, min / median / max (same run):`);
  console.table([
    {
      'Open to "Saved as" (s)': shown('host'),
      'curl, same route to a file (s)': shown('curl'),
      'Open / curl': shown('ratio'),
      'receiver host tree, peak extra (MiB)': shown('memory', 0),
    },
  ]);
  const ratio = figure('ratio').median;
  console.log('the last saved copy holds the very bytes: true');
  if (ratio > ALLOWED_RATIO) {
    console.error(`FAIL: Open takes ${ratio.toFixed(2)} times curl's time (at most ${ALLOWED_RATIO})`);
    process.exitCode = 1;
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
  await world.stop();
}
