// A paced load client for the saturation row, run as its own process (pinned by run.mjs to cores the
// server does not use): `senders` loops, together keeping `rate` messages per second (POST /api/messages)
// from `start` (epoch ms) for `seconds`; this process takes every `stride`-th slot from `offset`. Prints
// {sent, failed, endMs}: the rate reached is what the server answered, not what was asked.
//   node bench/server/paced-sender.mjs '<json options>'
import { LeanHttp } from '../lib/lean-http.mjs';
import { sleep } from '../lib/util.mjs';

const o = JSON.parse(process.argv[2]);
let sent = 0;
let failed = 0;
const slots = Math.floor(o.rate * o.seconds);
// Each sender loop keeps its own kept-alive socket and posts real messages (POST /api/messages).
const clients = Array.from({ length: o.senders }, () => new LeanHttp(o.api));
await Promise.all(clients.map((c) => c.connect()));
await Promise.all(clients.map(async (client, s) => {
  for (let k = o.offset + s * o.stride; k < slots; k += o.senders * o.stride) {
    const wait = o.start + (k * 1000) / o.rate - Date.now();
    if (wait > 0) await sleep(wait);
    try {
      const { status } = await client.request('POST', '/api/messages',
        { conversationId: o.conversationId, content: `${o.tag}-${k} ${'x'.repeat(200)}` }, o.token);
      if (status < 300) sent++;
      else failed++;
    } catch {
      failed++;
    }
  }
}));
for (const c of clients) c.close();
process.stdout.write(JSON.stringify({ sent, failed, endMs: Date.now() }) + '\n');
