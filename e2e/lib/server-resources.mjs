// Helpers for the resource suites: users with a signed-in realtime client, contact set-up, change-feed and
// broadcast recorders, and multipart uploads.
import assert from 'node:assert/strict';
import { api, registerUser, signedInClient, subscribe, waitFor, closeClient, sleep } from './server-harness.mjs';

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

export { waitFor, sleep, api };
