// Server memory while realtime subscribers never read: N sockets of one user, joined to the feeds a main
// window and a conversation window join, stop reading; a contact sends large handwriting messages (the
// largest the server takes) to that user, and one more socket of the user reads everything. The row with
// N = 0 (the reader alone, the same messages) is the reference. Reported per row: the server's RSS before,
// its peak during the flood and its growth, and the stalled connections the server dropped.
//
//   node bench/stalled-readers/run.mjs [--stalled 0,4,8,32] [--messages 150] [--image-kib 512] [--runs 1]
//                                      [--unbounded]   (the queue bounds lifted: must fail the goal)
import { startServer, registerUser, api, sleep } from '../../e2e/lib/server-harness.mjs';
import { waitFor } from '../../e2e/lib/wait.mjs';
import { treeMemory } from '../../e2e/lib/process-tree.mjs';
import { rawRealtime, joinMessageFeeds, messagesReceived, handwriting } from '../../e2e/lib/server-resources.mjs';

const args = Object.fromEntries(process.argv.slice(2).map((a, i, all) =>
  a.startsWith('--') ? [a.slice(2), all[i + 1]?.startsWith('--') || all[i + 1] === undefined ? true : all[i + 1]] : null)
  .filter(Boolean));
const STALLED = String(args.stalled ?? '0,4,8,32').split(',').map(Number);
const MESSAGES = Number(args.messages ?? 150);
const IMAGE_BYTES = Number(args['image-kib'] ?? 512) * 1024;
const RUNS = Number(args.runs ?? 1);
const GOAL_MIB = 256;
const SENDERS = 4;  // requests in flight

const ok = (res, what) => {
  if (!res.body?.success) throw new Error(`${what}: ${res.status} ${res.text}`);
  return res.body.data;
};

async function row(stalledCount) {
  const extra = args.unbounded ? ['--ws-queue-limit', '1048576', '--ws-queue-bytes', '1024G', '--ws-queue-total', '0'] : [];
  const server = await startServer({
    args: ['--limit-messages', 'off', '--limit-message-bytes', 'off', '--threads', '4',
      '--max-connections-per-user', String(stalledCount + 8), ...extra],
  });
  try {
    const victim = await registerUser(server, 'stallVictim');
    const contact = await registerUser(server, 'stallContact');
    const asked = ok(await api(server, 'POST', '/api/contacts/request', { token: contact.token, body: { contactEmail: victim.email } }), 'request');
    ok(await api(server, 'POST', '/api/contacts/accept', { token: victim.token, body: { requestId: asked.contact.id } }), 'accept');
    const conv = ok(await api(server, 'POST', '/api/conversations', {
      token: contact.token, body: { type: 'one_on_one', participantIds: [victim.user.id] },
    }), 'conversation').conversation.id;

    const me = { id: victim.user.id, token: victim.token };
    const reader = await rawRealtime(server);
    await joinMessageFeeds(reader, me, conv);
    const stalled = [];
    for (let i = 0; i < stalledCount; i += 1) {
      const s = await rawRealtime(server);
      await joinMessageFeeds(s, me, conv);
      s.pause();
      stalled.push(s);
    }
    await sleep(500);
    const before = treeMemory(server.child.pid).rssMiB;
    let peak = before;
    const sampler = setInterval(() => { peak = Math.max(peak, treeMemory(server.child.pid).rssMiB); }, 50);

    const body = JSON.stringify({
      conversationId: conv, content: 'Handwriting', messageType: 'image', metadata: { imageData: handwriting(IMAGE_BYTES) },
    });
    const started = performance.now();
    let next = 0;
    const statuses = {};
    await Promise.all(Array.from({ length: SENDERS }, async () => {
      while (next < MESSAGES) {
        next += 1;
        const res = await api(server, 'POST', '/api/messages', { token: contact.token, rawBody: body });
        statuses[res.status] = (statuses[res.status] ?? 0) + 1;
      }
    }));
    const sent = statuses[201] ?? 0;
    const delivered = () => messagesReceived(reader);
    await waitFor(() => delivered() >= sent, { timeout: 120000, interval: 50, what: 'the reader to get every message' });
    const seconds = (performance.now() - started) / 1000;
    await sleep(1000);
    clearInterval(sampler);
    const after = treeMemory(server.child.pid).rssMiB;
    const dropped = server.stderr.split('Realtime connection dropped').length - 1;
    for (const s of stalled) s.ws.terminate();
    reader.close();
    return { stalled: stalledCount, sent, statuses, delivered: delivered(), seconds, before, peak, after, growth: peak - before, dropped };
  } finally {
    await server.stop();
  }
}

const rows = [];
for (let run = 0; run < RUNS; run += 1)
  for (const n of STALLED) rows.push(await row(n));

const mib = (x) => x.toFixed(0).padStart(6);
console.log(`${MESSAGES} handwriting messages of ${IMAGE_BYTES / 1024} KiB${args.unbounded ? ' (queue bounds lifted)' : ''}; goal: growth under ${GOAL_MIB} MiB`);
console.log('stalled | sent | delivered | RSS before | peak | after | growth MiB | reference growth | dropped | seconds');
const reference = rows.find((r) => r.stalled === 0);
for (const r of rows)
  console.log(`${String(r.stalled).padStart(7)} | ${String(r.sent).padStart(4)} | ${String(r.delivered).padStart(9)} | ${mib(r.before)} | ${mib(r.peak)} | ${mib(r.after)} | ${mib(r.growth)} | ${reference ? mib(reference.growth) : '     -'} | ${String(r.dropped).padStart(7)} | ${r.seconds.toFixed(1)}`);
const over = rows.filter((r) => r.growth >= GOAL_MIB || r.delivered < r.sent);
if (over.length) {
  console.log(`FAIL: ${over.map((r) => `${r.stalled} stalled: ${r.growth.toFixed(0)} MiB, ${r.delivered}/${r.sent} delivered`).join('; ')}`);
  process.exitCode = 1;
}
