// Profile of a flood (not a test): with the server's limits raised, a contact sends COUNT nudges and then
// COUNT messages to the receiver, whose conversation window is open; the receiver's main and conversation
// pages are profiled with the DevTools protocol's sampling profiler the whole time, and each page's
// evaluate answer is timed every 200 ms. Writes /tmp/flood-main.cpuprofile and /tmp/flood-chat.cpuprofile
// and a summary (self time per function, long tasks) to bench/results/flood-profile.txt.
//
//   COUNT=4000 node bench/history/flood-profile.mjs
import { test } from 'node:test';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import http from 'node:http';
import { isolate, startWorld } from '../../e2e/lib/world.mjs';
import { twoUsersInConversation } from '../../e2e/lib/ui.mjs';
import { sleep } from '../../e2e/lib/host-launch.mjs';

const COUNT = Number(process.env.COUNT || 3000);
const where = await isolate(import.meta.url, { timeout: 900000 });
const raisedLimits = ['--limit-messages', '100000/100000', '--limit-nudges', '100000/100000'];

function poster(apiUrl, token) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 32 });
  const url = new URL(apiUrl);
  return (path, body) => new Promise((resolve, reject) => {
    const payload = JSON.stringify(body);
    const req = http.request({ agent, host: url.hostname, port: url.port, method: 'POST', path, headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(payload), Authorization: `Bearer ${token}` } }, (res) => {
      let text = ''; res.on('data', (d) => (text += d)); res.on('end', () => resolve({ status: res.statusCode, text }));
    });
    req.on('error', reject); req.end(payload);
  });
}
async function flood(count, send) {
  let next = 0;
  await Promise.all(Array.from({ length: 32 }, async () => { while (next < count) { const i = next++; await send(i); } }));
}
function summarize(profile) {
  const self = new Map();
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const dt = profile.timeDeltas; const samples = profile.samples;
  for (let i = 0; i < samples.length; i++) {
    const n = byId.get(samples[i]); const f = n.callFrame;
    const key = `${f.functionName || '(anon)'} ${f.url.split('/').pop()}:${f.lineNumber}`;
    self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0) / 1000);
  }
  return [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 40).map(([k, v]) => `${v.toFixed(0).padStart(7)} ms  ${k}`).join('\n');
}
if (where.run) test('flood profile', { timeout: 800000 }, async () => {
  const world = await startWorld({ serverArgs: raisedLimits });
  try {
    const { chatB, mainB, tokenA, userB } = await twoUsersInConversation(world);
    const post = poster(world.server.apiUrl, tokenA);
    const conv = JSON.parse((await post('/api/conversations', { type: 'one_on_one', participantIds: [userB.id] })).text);
    const conversationId = conv.data.conversation.id;
    const sessions = [];
    for (const [name, page] of [['main', mainB], ['chat', chatB]]) {
      const s = await page.createCDPSession();
      await s.send('Profiler.enable'); await s.send('Profiler.setSamplingInterval', { interval: 500 }); await s.send('Profiler.start');
      sessions.push([name, s]);
      await page.evaluate(() => { window.__lt = []; new PerformanceObserver((l) => { for (const e of l.getEntries()) window.__lt.push([Math.round(e.startTime), Math.round(e.duration)]); }).observe({ entryTypes: ['longtask'] }); });
    }
    let longest = [0, 0]; let running = true;
    const probe = (async () => { while (running) { await Promise.all([mainB, chatB].map(async (p, i) => { const t = performance.now(); await p.evaluate(() => 1).catch(() => 0); longest[i] = Math.max(longest[i], performance.now() - t); })); await sleep(200); } })();
    await flood(COUNT, () => post(`/api/conversations/${conversationId}/nudge`, {}));
    await flood(COUNT, (i) => post('/api/messages', { conversationId, content: `flood ${i}`, messageType: 'text', metadata: {} }));
    await sleep(15000);
    running = false; await probe;
    const out = [`count ${COUNT}; evaluate max ms main/chat ${longest.map(Math.round).join('/')}`];
    for (const [name, s] of sessions) {
      const { profile } = await s.send('Profiler.stop');
      writeFileSync(`/tmp/flood-${name}.cpuprofile`, JSON.stringify(profile));
      out.push(`== ${name}`, summarize(profile));
    }
    for (const [name, page] of [['main', mainB], ['chat', chatB]]) out.push(`${name} long tasks ${JSON.stringify((await page.evaluate(() => window.__lt)).filter((x) => x[1] > 100).slice(0, 50))}`);
    const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
    mkdirSync(path.join(root, 'bench/results'), { recursive: true });
    writeFileSync(path.join(root, 'bench/results/flood-profile.txt'), out.join('\n'));
    console.log(out.join('\n'));
  } finally { await world.stop(); }
});
