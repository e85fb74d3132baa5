// A paced load client for the saturation row, run as its own process (pinned by run.mjs to cores the
// server does not use): `senders` loops, together keeping `rate` requests per second from `start` (epoch
// ms) for `seconds`; this process takes every `stride`-th slot from `offset`. Prints {sent, failed, endMs}.
//   node bench/server/paced-sender.mjs '<json options>'
import { http, sleep } from '../lib/util.mjs';

const o = JSON.parse(process.argv[2]);
let sent = 0;
let failed = 0;
const slots = Math.floor(o.rate * o.seconds);
await Promise.all(Array.from({ length: o.senders }, async (_, s) => {
  for (let k = o.offset + s * o.stride; k < slots; k += o.senders * o.stride) {
    const wait = o.start + (k * 1000) / o.rate - Date.now();
    if (wait > 0) await sleep(wait);
    try {
      await http(o.api, 'POST', '/api/test/publish', {
        table: 'messages', type: 'INSERT',
        record: { id: `${o.tag}-${k}`, conversation_id: o.conversationId, sender_id: o.senderId, content: 'x'.repeat(200) },
      }, o.token);
      sent++;
    } catch {
      failed++;
    }
  }
}));
process.stdout.write(JSON.stringify({ sent, failed, endMs: Date.now() }) + '\n');
