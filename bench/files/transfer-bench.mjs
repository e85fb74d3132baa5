// A 100 MiB file offered between two real hosts through the real server, beside curl sending the same bytes
// to the same upload route, alternating, in one run. For the hosts: from the sender's choice in the file
// chooser ("Send Files") to the offer shown on the sender's card, and to the end of the upload (the card says
// "Transfer completed"; the receiver presses Accept as soon as its card takes it), with the peak extra
// resident memory of the sender's host tree (the host and its web-engine processes). For curl: an offer made
// and accepted at the server first, then only the upload. Rounds alternate which of the two goes first.
//
//   node bench/files/transfer-bench.mjs      (as root, after tools/build.sh; it uses the end-to-end harness in e2e/lib)
//
// It runs itself in a private network namespace (the front end talks to the fixed ports 8787/8788).
// VELMOR_BENCH_MIB sets the size (default 100, the largest file that can be offered), VELMOR_BENCH_ROUNDS the
// number of rounds (default 5).
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { closeSync, linkSync, mkdtempSync, openSync, readFileSync, rmSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const self = fileURLToPath(import.meta.url);
if (process.env.VELMOR_BENCH_NETNS !== '1') {
  const run = spawnSync('unshare', ['-n', 'sh', '-c', 'ip link set lo up && exec "$0" "$@"', process.execPath, self], {
    stdio: 'inherit',
    env: { ...process.env, VELMOR_BENCH_NETNS: '1' },
  });
  if (run.error) console.error(`cannot make a network namespace (run as root): ${run.error.message}`);
  process.exit(run.status ?? 1);
}

const { startWorld, API_PORT } = await import('../../e2e/lib/world.mjs');
const { befriend, mouseClick, newAccount, twoUsersInConversation } = await import('../../e2e/lib/ui.mjs');
const { api } = await import('../../e2e/lib/server-harness.mjs');
const { treeMemory } = await import('../lib/util.mjs');

const MiB = 1024 * 1024;
const size = Math.round(Number(process.env.VELMOR_BENCH_MIB || 100) * MiB);
const rounds = Number(process.env.VELMOR_BENCH_ROUNDS || 5);
const apiBase = `http://127.0.0.1:${API_PORT}`;

const started = Date.now();
const step = (what) => process.stderr.write(`${((Date.now() - started) / 1000).toFixed(1)} s: ${what}\n`);
const rssMiB = (pid) => treeMemory(pid).rssMiB;

// Offers and accepts a transfer at the server (from `from` to `to` in `conversationId`); its id.
async function acceptedTransfer(conversationId, from, to, filename) {
  const offer = await api({ apiUrl: apiBase }, 'POST', '/api/files/initiate', {
    token: from.token,
    body: { conversationId, receiverId: to.id, filename, fileSize: size, mimeType: 'application/octet-stream' },
  });
  const id = offer.body?.data?.transferRequest?.id;
  if (!id) throw new Error(`offer refused: ${offer.text}`);
  const accept = await api({ apiUrl: apiBase }, 'POST', `/api/files/transfer/${id}/accept`, { token: to.token, body: {} });
  if (!accept.body?.success) throw new Error(`accept refused: ${accept.text}`);
  return id;
}

// curl's own time for the upload of `path` as the multipart form the front end sends.
function curlUpload(path, filename, transferId, token) {
  return new Promise((resolve, reject) => {
    let out = '';
    const child = spawn('curl', [
      '-sS', '-o', '/dev/stderr', '-w', '%{http_code} %{time_total}',
      '-H', `Authorization: Bearer ${token}`,
      '-F', `transfer_id=${transferId}`,
      '-F', `file=@${path};filename=${filename};type=application/octet-stream`,
      `${apiBase}/api/files/upload`,
    ], { stdio: ['ignore', 'pipe', 'pipe'] });
    let body = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (body += d));
    child.on('error', reject);
    child.on('exit', () => {
      const [status, seconds] = out.trim().split(' ');
      if (status !== '200') reject(new Error(`curl upload: ${status} ${body}`));
      else resolve(Number(seconds));
    });
  });
}

const world = await startWorld({ serverArgs: ['--limit-file-offers', 'off'] });
const dir = mkdtempSync(join(tmpdir(), 'velmor-bench-'));
try {
  const users = await twoUsersInConversation(world);
  const { a, chatA, chatB, alice, tokenA, tokenB, userB } = users;
  const conversationWith = async (userId) => {
    const conv = await api(world.server, 'POST', '/api/conversations', { token: tokenA, body: { type: 'one_on_one', participantIds: [userId] } });
    const id = conv.body?.data?.conversation?.id;
    if (!id) throw new Error(`no conversation: ${conv.text}`);
    return id;
  };
  // curl's transfers go to a third user, so that they draw no cards in the two hosts' conversation.
  const carolAccount = newAccount('carol');
  const registered = await api(world.server, 'POST', '/api/auth/register', { body: carolAccount });
  if (!registered.body?.success) throw new Error(`register failed: ${registered.text}`);
  const { tokenB: tokenC, userB: userC } = await befriend(world.server, alice, carolAccount);
  const curlConversation = await conversationWith(userC.id);
  step('conversation open');

  const original = join(dir, 'bytes.bin');
  const fd = openSync(original, 'w');
  for (let written = 0; written < size; written += 8 * MiB) writeSync(fd, randomBytes(Math.min(8 * MiB, size - written)));
  closeSync(fd);
  const digest = createHash('sha256').update(readFileSync(original)).digest('hex');

  // The card of a file in a conversation window (and holding `needle`, when given).
  for (const page of [chatA, chatB]) {
    await page.evaluate(() => {
      window.__card = (name, needle) =>
        [...document.querySelectorAll('[data-testid=file-transfer-card]')].find(
          (c) => c.innerText.includes(name) && (!needle || c.innerText.includes(needle)),
        );
    });
  }

  async function hostRound(i) {
    // The same bytes under a name of this round.
    const filename = `round-${i}.bin`;
    const path = join(dir, filename);
    linkSync(original, path);
    const base = rssMiB(a.host.pid);
    let peak = base;
    const sampler = setInterval(() => (peak = Math.max(peak, rssMiB(a.host.pid))), 50);
    // The receiver presses Accept the moment its card shows it (until the record has loaded it does nothing).
    const accepting = chatB.waitForFunction(
      (name) => {
        const label = [...(window.__card(name)?.querySelectorAll('[role=button]') ?? [])].find((e) => e.textContent.trim() === 'Accept (Alt+W)');
        if (label) {
          label.click();
          window.__pressed = name;
        }
        return !label && window.__pressed === name;
      },
      { timeout: 300000, polling: 20 },
      filename,
    );
    const [chooser] = await Promise.all([chatA.waitForFileChooser({ timeout: 15000 }), mouseClick(chatA, 'button', 'Send Files')]);
    const t0 = Date.now();
    await chooser.accept([path]);
    const at = {};
    const reach = (what, page, needle, timeout) =>
      page
        .waitForFunction((name, n) => !!window.__card(name, n), { timeout, polling: 10 }, filename, needle)
        .then(() => (at[what] = (Date.now() - t0) / 1000));
    await Promise.all([
      reach('offer', chatA, '', 120000),
      accepting.then(() => (at.accepted = (Date.now() - t0) / 1000)),
      reach('end', chatA, 'Transfer completed', 600000),
    ]);
    clearInterval(sampler);
    return { ...at, memory: peak - base };
  }

  async function curlRound(i) {
    const filename = `curl-${i}.bin`;
    const id = await acceptedTransfer(curlConversation, { token: tokenA }, { id: userC.id, token: tokenC }, filename);
    return curlUpload(original, filename, id, tokenA);
  }

  const rows = [];
  for (let i = 0; i < rounds; i++) {
    const row = {};
    if (i % 2 === 0) {
      Object.assign(row, await hostRound(i));
      row.curl = await curlRound(i);
    } else {
      row.curl = await curlRound(i);
      Object.assign(row, await hostRound(i));
    }
    row.ratio = row.end / row.curl;
    rows.push(row);
    step(`round ${i + 1}: offer ${row.offer.toFixed(2)} s, end ${row.end.toFixed(2)} s, curl ${row.curl.toFixed(2)} s, ` +
      `x${row.ratio.toFixed(2)}, +${row.memory.toFixed(0)} MiB`);
  }

  // The last host round's upload holds the very bytes.
  const listed = await api(world.server, 'GET', `/api/files/conversation/${await conversationWith(userB.id)}/transfers`, { token: tokenA });
  const last = listed.body?.data?.transferRequests?.find((t) => t.filename === `round-${rounds - 1}.bin`);
  const fetched = execFileSync(
    'sh',
    ['-c', `curl -sS -H "Authorization: Bearer $1" "${apiBase}/api/files/transfer/$0/download" | sha256sum`, String(last?.id), tokenB],
    { encoding: 'utf8' },
  ).split(' ')[0];

  const stats = (key, digits = 2) => {
    const values = rows.map((r) => r[key]).sort((x, y) => x - y);
    const median = values[Math.floor(values.length / 2)];
    return `${values[0].toFixed(digits)} / ${median.toFixed(digits)} / ${values.at(-1).toFixed(digits)}`;
  };
  console.log(`\n${size / MiB} MiB, ${rounds} rounds, min / median / max (same run):`);
  console.table([
    {
      'choice to offer shown (s)': stats('offer'),
      'choice to accepted (s)': stats('accepted'),
      'choice to upload end (s)': stats('end'),
      'curl, same bytes and route (s)': stats('curl'),
      'end / curl': stats('ratio'),
      'sender host tree, peak extra (MiB)': stats('memory', 0),
    },
  ]);
  console.log(`upload stored unchanged: ${fetched === digest}`);
} finally {
  rmSync(dir, { recursive: true, force: true });
  await world.stop();
}
