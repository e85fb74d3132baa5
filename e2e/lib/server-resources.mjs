// Helpers for the resource suites: users with a signed-in realtime client, contact set-up, change-feed and
// broadcast recorders, and multipart uploads.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import net from 'node:net';
import { PNG } from 'pngjs';
import Crc from 'pngjs/lib/crc.js';
import {
  api, registerUser, signedInClient, subscribe, waitFor, closeClient, sleep, ANON_KEY, WebSocket,
} from './server-harness.mjs';

export function makeUsers(getServer) {
  const clients = [];
  return {
    async user(name, { realtime = true } = {}) {
      const server = getServer();
      const account = await registerUser(server, name);
      const client = realtime ? await signedInClient(server, account) : null;
      if (client) clients.push(client);
      const call = (method, path, body) => api(server, method, path, { token: account.token, body });
      return { account, client, id: account.user.id, token: account.token, email: account.email, call };
    },
    async closeAll() {
      for (const c of clients) await closeClient(c).catch(() => {});
    },
  };
}

// Asserts an envelope success and returns its data.
export function okData(res, status) {
  assert.equal(res.body?.success, true, `expected success, got ${res.status} ${res.text}`);
  if (status) assert.equal(res.status, status, res.text);
  assert.ok(res.body.data, 'data is present');
  return res.body.data;
}

// Asserts an envelope failure with the given status and (when given) exact error text.
export function refused(res, status, error) {
  assert.equal(res.status, status, `expected ${status}, got ${res.status} ${res.text}`);
  assert.equal(res.body?.success, false, res.text);
  if (error !== undefined) assert.equal(res.body.error, error);
  else assert.equal(typeof res.body.error, 'string');
  return res.body.error;
}

// Asserts a 429 whose text begins with `beginning` and says how long to wait, the seconds of its
// Retry-After ("Too many nudges, try again in 3 seconds"); returns them.
export function refusedFor(res, beginning) {
  assert.equal(res.status, 429, `expected 429, got ${res.status} ${res.text}`);
  const header = res.headers.get('retry-after');
  const seconds = Number(header);
  assert.ok(/^[1-9][0-9]*$/.test(header ?? ''), `Retry-After: ${header}`);
  assert.deepEqual(res.body, { success: false, error: `${beginning}, try again in ${seconds} second${seconds === 1 ? '' : 's'}` });
  return seconds;
}

// Makes a and b contacts (a asks, b accepts); returns {aRel, bRel}: each user's own relation.
export async function befriend(a, b) {
  const asked = okData(await a.call('POST', '/api/contacts/request', { contactEmail: b.email }));
  const accepted = okData(await b.call('POST', '/api/contacts/accept', { requestId: asked.contact.id }));
  return { aRel: asked.contact, bRel: accepted.contact };
}

export async function conversationOf(a, b) {
  return okData(await a.call('POST', '/api/conversations', { type: 'one_on_one', participantIds: [b.id] })).conversation;
}

// Subscribes a channel with one or more postgres_changes bindings; every change lands in `events`.
export async function changeFeed(user, name, bindings) {
  const events = [];
  const ch = user.client.channel(name);
  for (const b of Array.isArray(bindings) ? bindings : [bindings])
    ch.on('postgres_changes', { schema: 'public', ...b }, (p) => events.push(p));
  await subscribe(ch);
  return { events, channel: ch };
}

// Subscribes a broadcast channel for every event; messages land in `events`.
export async function broadcasts(user, topic) {
  const events = [];
  const ch = user.client.channel(topic);
  ch.on('broadcast', { event: '*' }, (m) => events.push(m));
  await subscribe(ch);
  return { events, channel: ch };
}

export async function upload(server, token, path, fields) {
  const form = new FormData();
  for (const [name, value] of fields) {
    if (value && typeof value === 'object' && 'bytes' in value)
      form.append(name, new Blob([value.bytes], { type: value.type ?? '' }), value.filename);
    else form.append(name, value);
  }
  const res = await fetch(server.apiUrl + path, {
    method: 'POST', headers: token ? { Authorization: `Bearer ${token}` } : {}, body: form,
  });
  const text = await res.text();
  let body = null;
  try { body = JSON.parse(text); } catch { body = null; }
  return { status: res.status, body, text, headers: res.headers };
}

export const PNG_1x1 = Buffer.from(
  '89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d49444154789c6360f8cfc0f01f0005000201b4f0a3f80000000049454e44ae426082',
  'hex');

// A handwriting picture as the pad sends it, a PNG data URL of exactly `bytes` bytes: the blank pad (408x45)
// and a private chunk of random bytes (which a decoder skips) that brings it to that size, each one its own.
export function handwriting(bytes) {
  const pad = new PNG({ width: 408, height: 45, colorType: 6 });
  pad.data.fill(255);
  const blank = PNG.sync.write(pad);
  const iend = blank.length - 12;  // the last chunk: length, "IEND", CRC
  const room = bytes - blank.length - 12;
  if (room < 0) throw new Error(`a handwriting picture takes at least ${blank.length + 12} bytes, not ${bytes}`);
  const chunk = Buffer.alloc(12 + room);
  chunk.writeUInt32BE(room, 0);
  chunk.write('vlMp', 4, 'latin1');  // ancillary, private, safe to copy
  randomBytes(room).copy(chunk, 8);
  chunk.writeUInt32BE(Crc.crc32(chunk.subarray(4, 8 + room)) >>> 0, 8 + room);
  const png = Buffer.concat([blank.subarray(0, iend), chunk, blank.subarray(iend)]);
  return `data:image/png;base64,${png.toString('base64')}`;
}

export function wav(seconds = 1) {
  const rate = 8000;
  const data = Buffer.alloc(rate * seconds * 2);
  const h = Buffer.alloc(44);
  h.write('RIFF', 0); h.writeUInt32LE(36 + data.length, 4); h.write('WAVE', 8); h.write('fmt ', 12);
  h.writeUInt32LE(16, 16); h.writeUInt16LE(1, 20); h.writeUInt16LE(1, 22); h.writeUInt32LE(rate, 24);
  h.writeUInt32LE(rate * 2, 28); h.writeUInt16LE(2, 32); h.writeUInt16LE(16, 34); h.write('data', 36);
  h.writeUInt32LE(data.length, 40);
  return Buffer.concat([h, data]);
}

// A raw realtime connection: push(topic, event, payload) and join(topic, token, config) resolve with the
// server's reply. pause() stops reading the socket (a client that never reads), resume() reads again;
// `closed` resolves once the connection has ended.
export async function rawRealtime(server) {
  const url = `${server.hostedUrl.replace(/^http/, 'ws')}/realtime/v1/websocket?apikey=${ANON_KEY}&vsn=1.0.0`;
  const ws = new WebSocket(url);
  const frames = [];
  ws.on('message', (d) => frames.push(JSON.parse(d.toString())));
  ws.on('error', () => {});
  const closed = new Promise((resolve) => ws.once('close', resolve));
  await new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); });
  let ref = 0;
  const s = {
    ws,
    frames,
    closed,
    raw(text) { ws.send(text); },
    async push(topic, event, payload) {
      ref += 1;
      const r = String(ref);
      ws.send(JSON.stringify({ topic, event, payload, ref: r, join_ref: r }));
      return waitFor(() => frames.find((f) => f.event === 'phx_reply' && f.ref === r), { what: `reply to ${event}` });
    },
    async join(topic, token, config = {}) {
      return s.push(topic, 'phx_join', { access_token: token, config });
    },
    pause() { ws._socket.pause(); },
    resume() { ws._socket.resume(); },
    close() { ws.close(); },
  };
  return s;
}

// Joins the message feeds of `user` on a raw connection as the main window (new messages, unread counts)
// and the conversation window of `conversationId` join them.
export async function joinMessageFeeds(sock, user, conversationId) {
  const me = user.id;
  const toMe = (event) => ({ event, schema: 'public', table: 'messages', filter: `sender_id=neq.${me}` });
  const feeds = [
    [`realtime:global-messages-${me}`, [toMe('INSERT')]],
    [`realtime:unread-updates-${me}`, [toMe('INSERT'), toMe('UPDATE')]],
    [`realtime:conversation-messages-${conversationId}`,
      [{ event: '*', schema: 'public', table: 'messages', filter: `conversation_id=eq.${conversationId}` }]],
  ];
  for (const [topic, bindings] of feeds) {
    const reply = await sock.join(topic, user.token, {
      broadcast: { self: false }, presence: { key: '' }, postgres_changes: bindings,
    });
    assert.equal(reply.payload.status, 'ok', `join ${topic}: ${JSON.stringify(reply.payload)}`);
  }
}

// The new messages a connection joined by joinMessageFeeds has received (on its main window's feed).
export const messagesReceived = (sock) =>
  sock.frames.filter((f) => f.event === 'postgres_changes' && f.topic.startsWith('realtime:global-messages-')).length;

// Sends raw bytes on a fresh TCP connection and resolves with everything the server wrote before closing.
export function rawHttp(url, bytes) {
  const { hostname, port } = new URL(url);
  return new Promise((resolve, reject) => {
    const sock = net.connect(Number(port), hostname, () => sock.write(bytes));
    let got = '';
    sock.on('data', (d) => { got += d.toString('latin1'); });
    sock.on('end', () => { sock.destroy(); resolve(got); });
    sock.on('error', (e) => (got ? resolve(got) : reject(e)));
    sock.setTimeout(10000, () => { sock.destroy(); resolve(got); });
  });
}

export { waitFor, sleep, api };
