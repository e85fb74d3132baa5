// The realtime service against a real velmor-server with the unmodified supabase-js client:
// presence, broadcast, change feeds with filters, the visibility rule and presence at close.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import {
  startServer, api, registerUser, signedInClient, makeClient, waitFor, subscribe, closeClient, ANON_KEY,
} from '../lib/server-harness.mjs';

let server;
const clients = [];
before(async () => { server = await startServer(); });
after(async () => {
  for (const c of clients) await closeClient(c).catch(() => {});
  await server?.stop();
});

// Makes two users contacts (the users feed carries a row only to the user's relations).
async function befriend(a, b) {
  const asked = await api(server, 'POST', '/api/contacts/request', { token: a.token, body: { contactEmail: b.account.email } });
  assert.equal(asked.status, 201, asked.text);
  const ok = await api(server, 'POST', '/api/contacts/accept', { token: b.token, body: { requestId: asked.body.data.contact.id } });
  assert.equal(ok.status, 200, ok.text);
}

async function userClient(name) {
  const account = await registerUser(server, name);
  const client = await signedInClient(server, account);
  clients.push(client);
  return { account, client, id: account.user.id, token: account.token };
}

function publish(token, table, type, record, oldRecord) {
  return api(server, 'POST', '/api/test/publish', { token, body: { table, type, record, oldRecord } });
}

test('presence: sync, join and leave between two users', async () => {
  const a = await userClient('presA');
  const b = await userClient('presB');
  const seenA = { joins: [], leaves: [], syncs: 0 };
  const chA = a.client.channel('presence:online', { config: { presence: { key: a.id } } });
  chA.on('presence', { event: 'sync' }, () => { seenA.syncs += 1; })
    .on('presence', { event: 'join' }, ({ key }) => seenA.joins.push(key))
    .on('presence', { event: 'leave' }, ({ key }) => seenA.leaves.push(key));
  await subscribe(chA);
  assert.equal(await chA.track({ status: 'online', userId: a.id, online_at: new Date().toISOString() }), 'ok');

  const chB = b.client.channel('presence:online', { config: { presence: { key: b.id } } });
  let bSynced = false;
  chB.on('presence', { event: 'sync' }, () => { bSynced = true; });
  await subscribe(chB);
  assert.equal(await chB.track({ status: 'busy', userId: b.id }), 'ok');

  await waitFor(() => seenA.joins.includes(b.id), { what: 'A sees B join' });
  await waitFor(() => bSynced && chB.presenceState()[a.id], { what: 'B sees A in its state' });
  const state = chA.presenceState();
  assert.equal(state[b.id][0].status, 'busy');
  assert.ok(state[b.id][0].presence_ref);
  assert.equal(chB.presenceState()[a.id][0].status, 'online');
  assert.ok(seenA.syncs > 0);

  // Tracking again replaces the member's entry rather than adding one.
  await chB.track({ status: 'away', userId: b.id });
  await waitFor(() => chA.presenceState()[b.id]?.[0]?.status === 'away', { what: 'A sees the update' });
  assert.equal(chA.presenceState()[b.id].length, 1);

  const leavesBefore = seenA.leaves.length;
  await b.client.removeChannel(chB);
  await waitFor(() => seenA.leaves.length > leavesBefore && !chA.presenceState()[b.id], { what: 'A sees B leave' });
  assert.equal(seenA.leaves.at(-1), b.id);
});

test('presence under another user\'s key and joins without a session are refused', async () => {
  const a = await userClient('keyA');
  const ch = a.client.channel('presence:online', { config: { presence: { key: 'someone-else' } } });
  await assert.rejects(subscribe(ch), /CHANNEL_ERROR/);
  await a.client.removeChannel(ch);

  const anon = makeClient(server);
  clients.push(anon);
  await assert.rejects(subscribe(anon.channel('room:anon')), /CHANNEL_ERROR/);
});

test('broadcast with and without self, with ack, and over HTTP', async () => {
  const a = await userClient('castA');
  const b = await userClient('castB');
  const gotA = [];
  const gotB = [];
  const chA = a.client.channel('room:cast', { config: { broadcast: { self: true, ack: true } } })
    .on('broadcast', { event: 'msg' }, (m) => gotA.push(m));
  const chB = b.client.channel('room:cast', { config: { broadcast: { self: false } } })
    .on('broadcast', { event: '*' }, (m) => gotB.push(m));
  await subscribe(chA);
  await subscribe(chB);

  assert.equal(await chA.send({ type: 'broadcast', event: 'msg', payload: { n: 1 } }), 'ok');
  await waitFor(() => gotA.length === 1 && gotB.length === 1, { what: 'both receive A\'s message' });
  assert.deepEqual(gotB[0], { type: 'broadcast', event: 'msg', payload: { n: 1 } });

  await chB.send({ type: 'broadcast', event: 'msg', payload: { n: 2 } });
  await waitFor(() => gotA.length === 2, { what: 'A receives B\'s message' });
  await chA.send({ type: 'broadcast', event: 'other', payload: { n: 3 } });
  await waitFor(() => gotB.length === 2, { what: 'B receives the other event' });
  // B never hears its own message (self false); A's 'msg' binding ignores 'other'.
  assert.deepEqual(gotB.map((m) => m.payload.n), [1, 3]);
  assert.deepEqual(gotA.map((m) => m.payload.n), [1, 2]);

  const http = await chA.httpSend('msg', { n: 4 });
  assert.deepEqual(http, { success: true });
  await waitFor(() => gotB.length === 3 && gotA.length === 3, { what: 'HTTP broadcast delivered' });
});

test('restricted topics: call events only for their own user', async () => {
  const a = await userClient('callA');
  const b = await userClient('callB');
  await subscribe(a.client.channel(`call-events:${a.id}`));
  await assert.rejects(subscribe(b.client.channel(`call-events:${a.id}`)), /CHANNEL_ERROR/);
  const res = await fetch(`${server.hostedUrl}/realtime/v1/api/broadcast`, {
    method: 'POST',
    headers: { apikey: ANON_KEY, Authorization: `Bearer ${b.token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ messages: [{ topic: `call-events:${a.id}`, event: 'call_ringing', payload: {} }] }),
  });
  assert.equal(res.status, 403);
});

test('change feeds: INSERT, UPDATE with the whole old row, eq and neq filters', async () => {
  const a = await userClient('feedA');
  const b = await userClient('feedB');
  await befriend(a, b);
  const seen = { all: [], onlyB: [], notA: [], inserts: [] };
  const ch = a.client.channel('presence-realtime')
    .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'users' }, (p) => seen.all.push(p))
    .on('postgres_changes', { event: '*', schema: 'public', table: 'users', filter: `id=eq.${b.id}` }, (p) => seen.onlyB.push(p))
    .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'users', filter: `id=neq.${a.id}` }, (p) => seen.notA.push(p))
    .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'users' }, (p) => seen.inserts.push(p));
  await subscribe(ch);

  let r = await api(server, 'PUT', '/api/users/presence', { token: a.token, body: { presenceStatus: 'away' } });
  assert.equal(r.status, 200);
  r = await api(server, 'PUT', '/api/users/presence', { token: b.token, body: { presenceStatus: 'busy' } });
  assert.equal(r.status, 200);
  await waitFor(() => seen.all.length === 2 && seen.onlyB.length === 1 && seen.notA.length === 1, { what: 'updates' });

  const change = seen.onlyB[0];
  assert.equal(change.eventType, 'UPDATE');
  assert.equal(change.schema, 'public');
  assert.equal(change.table, 'users');
  assert.equal(change.new.id, b.id);
  assert.equal(change.new.presence_status, 'busy');
  assert.equal(change.old.presence_status, 'online');
  for (const col of ['id', 'email', 'username', 'display_name', 'personal_message', 'display_picture_url', 'presence_status', 'last_seen', 'created_at', 'updated_at'])
    assert.ok(col in change.old, `old row has ${col}`);
  assert.equal(seen.notA[0].new.id, b.id);
  assert.deepEqual(seen.all.map((c) => c.new.id), [a.id, b.id]);

  // A new account has no relations yet: its row reaches nobody else. b's next change, committed after it,
  // is the marker: the channel gets its changes in commit order.
  await registerUser(server, 'feedC');
  r = await api(server, 'PUT', '/api/users/presence', { token: b.token, body: { presenceStatus: 'online' } });
  assert.equal(r.status, 200);
  await waitFor(() => seen.onlyB.length === 2, { what: "b's marker update" });
  assert.equal(seen.inserts.length, 0);
  assert.deepEqual(seen.onlyB.map((c) => c.new.id), [b.id, b.id], 'the eq filter kept the other user out');
});

test('visibility: rows reach only the users who may see them', async () => {
  const a = await userClient('visA');
  const b = await userClient('visB');
  const c = await userClient('visC');
  const got = { a: [], b: [], c: [] };
  for (const [who, u] of [['a', a], ['b', b], ['c', c]]) {
    await subscribe(u.client.channel(`contacts-all-${who}`)
      .on('postgres_changes', { event: '*', schema: 'public', table: 'contacts' }, (p) => got[who].push(p)));
  }
  const pendingForB = [];
  await subscribe(b.client.channel('pending-contact-requests')
    .on('postgres_changes', { event: '*', schema: 'public', table: 'contacts', filter: `contact_user_id=eq.${b.id}` },
      (p) => pendingForB.push(p)));

  const row = { id: 'rel-1', user_id: a.id, contact_user_id: b.id, status: 'pending' };
  assert.equal((await publish(a.token, 'contacts', 'INSERT', row)).status, 200);
  await publish(a.token, 'contacts', 'UPDATE', { ...row, status: 'accepted' }, row);
  await publish(a.token, 'contacts', 'DELETE', null, { ...row, status: 'accepted' });
  // A marker only C may see, so that C's silence about the others is not a matter of timing.
  await publish(c.token, 'contacts', 'INSERT', { id: 'rel-2', user_id: c.id, contact_user_id: a.id, status: 'pending' });

  await waitFor(() => got.a.length === 4 && got.b.length === 3 && got.c.length === 1 && pendingForB.length === 3,
    { what: 'deliveries' });
  assert.deepEqual(got.c.map((p) => p.new.id), ['rel-2']);
  assert.deepEqual(pendingForB.map((p) => p.eventType), ['INSERT', 'UPDATE', 'DELETE']);
  assert.equal(pendingForB[2].old.id, 'rel-1');
  assert.equal(pendingForB[1].old.status, 'pending');
  assert.equal(pendingForB[1].new.status, 'accepted');

  // Own groups only: B's feed of A's group stays silent.
  const groupsB = [];
  await subscribe(b.client.channel('contact-groups-spy')
    .on('postgres_changes', { event: '*', schema: 'public', table: 'contact_groups', filter: `user_id=eq.${a.id}` },
      (p) => groupsB.push(p)));
  const groupsA = [];
  await subscribe(a.client.channel('contact-groups-realtime')
    .on('postgres_changes', { event: '*', schema: 'public', table: 'contact_groups', filter: `user_id=eq.${a.id}` },
      (p) => groupsA.push(p)));
  await publish(a.token, 'contact_groups', 'INSERT', { id: 'g1', user_id: a.id, name: 'Friends', display_order: 0 });
  await waitFor(() => groupsA.length === 1, { what: 'own group' });
  await publish(b.token, 'contact_groups', 'INSERT', { id: 'g2', user_id: b.id, name: 'Mine', display_order: 0 });
  const marker = [];
  await subscribe(b.client.channel('contact-groups-own')
    .on('postgres_changes', { event: '*', schema: 'public', table: 'contact_groups', filter: `user_id=eq.${b.id}` },
      (p) => marker.push(p)));
  await publish(b.token, 'contact_groups', 'INSERT', { id: 'g3', user_id: b.id, name: 'Later', display_order: 1 });
  await waitFor(() => marker.length === 1, { what: 'B\'s own marker' });
  assert.equal(groupsB.length, 0);
});

test('a bad subscription is refused with a reason', async () => {
  const a = await userClient('badsub');
  const ch = a.client.channel('bad-filter')
    .on('postgres_changes', { event: '*', schema: 'public', table: 'messages', filter: 'conversation_id=in.(1,2)' }, () => {});
  const ch2 = a.client.channel('bad-table')
    .on('postgres_changes', { event: '*', schema: 'public', table: 'user_credentials' }, () => {});
  await assert.rejects(subscribe(ch), /Unsupported filter operator/);
  await assert.rejects(subscribe(ch2), /Unknown table/);
  await a.client.removeChannel(ch);
  await a.client.removeChannel(ch2);
});

test('presence at close: the last connection ending sets the user offline', async () => {
  const a = await userClient('closeA');
  const watcher = await userClient('closeW');
  await befriend(a, watcher);
  const updates = [];
  await subscribe(watcher.client.channel('watch-a')
    .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'users', filter: `id=eq.${a.id}` },
      (p) => updates.push(p)));
  // Two connections of A: closing one keeps A online.
  const second = await signedInClient(server, a.account);
  await subscribe(second.channel('presence:online', { config: { presence: { key: a.id } } }));
  await subscribe(a.client.channel('presence:online', { config: { presence: { key: a.id } } }));
  await closeClient(second);
  // A marker change shows that nothing arrived in between.
  await api(server, 'PUT', '/api/users/presence', { token: a.token, body: { presenceStatus: 'busy' } });
  await waitFor(() => updates.length === 1, { what: 'the marker update' });
  assert.equal(updates[0].new.presence_status, 'busy');

  await closeClient(a.client);
  await waitFor(() => updates.length === 2, { what: 'the offline update' });
  assert.equal(updates[1].new.presence_status, 'offline');
  assert.equal(updates[1].old.presence_status, 'busy');
  const me = await api(server, 'GET', '/api/auth/me', { token: a.token });
  assert.equal(me.body.data.user.presenceStatus, 'offline');

  // Signing in sets the status given.
  const login = await api(server, 'POST', '/api/auth/login', {
    body: { email: a.account.email, password: a.account.password, presenceStatus: 'be_right_back' },
  });
  assert.equal(login.body.data.user.presenceStatus, 'be_right_back');
  await waitFor(() => updates.length === 3, { what: 'the sign-in update' });
  assert.equal(updates[2].new.presence_status, 'be_right_back');
});

test('presence at close: a user who appears offline keeps that status for the next start', async () => {
  const a = await userClient('closeHidden');
  await api(server, 'PUT', '/api/users/presence', { token: a.token, body: { presenceStatus: 'appear_offline' } });
  await subscribe(a.client.channel('presence:online', { config: { presence: { key: a.id } } }));
  await closeClient(a.client);
  // Another user closing afterwards is set offline: the handler has run for A before.
  const other = await userClient('closeShown');
  await subscribe(other.client.channel('presence:online', { config: { presence: { key: other.id } } }));
  await closeClient(other.client);
  await waitFor(async () => {
    const me = await api(server, 'GET', '/api/auth/me', { token: other.token });
    return me.body.data.user.presenceStatus === 'offline';
  }, { what: 'the other user offline' });
  const me = await api(server, 'GET', '/api/auth/me', { token: a.token });
  assert.equal(me.body.data.user.presenceStatus, 'appear_offline');
});

test('a refreshed token reaches the socket and the feed goes on', async () => {
  const a = await userClient('refreshA');
  const got = [];
  await subscribe(a.client.channel('self-feed')
    .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'users', filter: `id=eq.${a.id}` },
      (p) => got.push(p)));
  const { data, error } = await a.client.auth.refreshSession();
  assert.equal(error, null);
  await api(server, 'PUT', '/api/users/presence', { token: data.session.access_token, body: { presenceStatus: 'away' } });
  await waitFor(() => got.length === 1, { what: 'update after refresh' });
});

// The wire protocol itself, with a raw socket.
function rawSocket(query = `apikey=${ANON_KEY}&vsn=1.0.0`) {
  const url = `${server.hostedUrl.replace('http', 'ws')}/realtime/v1/websocket?${query}`;
  const ws = new WebSocket(url);
  const frames = [];
  ws.on('message', (d) => frames.push(JSON.parse(d.toString())));
  const opened = new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); ws.once('unexpected-response', (_req, res) => reject(new Error(`HTTP ${res.statusCode}`))); });
  return { ws, frames, opened };
}

test('wire protocol: heartbeat, join reply, unmatched topic, API key', async () => {
  const a = await userClient('wire');
  const s = rawSocket();
  await s.opened;
  s.ws.send(JSON.stringify({ topic: 'phoenix', event: 'heartbeat', payload: {}, ref: '1' }));
  await waitFor(() => s.frames.find((f) => f.ref === '1'), { what: 'heartbeat reply' });
  assert.deepEqual(s.frames[0], { topic: 'phoenix', event: 'phx_reply', payload: { status: 'ok', response: {} }, ref: '1' });

  const changes = [{ event: 'INSERT', schema: 'public', table: 'messages', filter: 'conversation_id=eq.c1' }];
  s.ws.send(JSON.stringify({
    topic: 'realtime:room:1', event: 'phx_join', ref: '2', join_ref: '2',
    payload: { config: { broadcast: { self: false, ack: false }, presence: { key: '', enabled: false }, postgres_changes: changes, private: false }, access_token: a.token },
  }));
  const reply = await waitFor(() => s.frames.find((f) => f.ref === '2'), { what: 'join reply' });
  assert.equal(reply.event, 'phx_reply');
  assert.equal(reply.join_ref, '2');
  assert.equal(reply.payload.status, 'ok');
  const echoed = reply.payload.response.postgres_changes;
  assert.equal(typeof echoed[0].id, 'number');
  const { id, ...rest } = echoed[0];
  assert.deepEqual(rest, changes[0]);
  await waitFor(() => s.frames.find((f) => f.event === 'presence_state' && f.topic === 'realtime:room:1'), { what: 'presence_state' });
  const order = s.frames.filter((f) => f.topic === 'realtime:room:1').map((f) => f.event);
  assert.deepEqual(order.slice(0, 2), ['phx_reply', 'presence_state']);

  s.ws.send(JSON.stringify({ topic: 'realtime:not-joined', event: 'broadcast', payload: { type: 'broadcast', event: 'x', payload: {} }, ref: '3' }));
  const unmatched = await waitFor(() => s.frames.find((f) => f.ref === '3'), { what: 'unmatched reply' });
  assert.equal(unmatched.payload.status, 'error');

  // An invalid token on the socket drops the channel with phx_error, sent with the join ref.
  s.ws.send(JSON.stringify({ topic: 'realtime:room:1', event: 'access_token', payload: { access_token: 'bogus' }, ref: '4', join_ref: '2' }));
  const err = await waitFor(() => s.frames.find((f) => f.event === 'phx_error'), { what: 'phx_error' });
  assert.equal(err.ref, '2');
  s.ws.close();

  await assert.rejects(rawSocket('apikey=wrong&vsn=1.0.0').opened, /HTTP 401/);
  await assert.rejects(rawSocket('vsn=1.0.0').opened, /HTTP 401/);
});

test('a subscriber that falls too far behind is dropped, and the others keep receiving', async () => {
  const slowServer = await startServer({ args: ['--ws-queue-limit', '4'] });
  try {
    const writer = await registerUser(slowServer, 'slowW');
    const url = `${slowServer.hostedUrl.replace('http', 'ws')}/realtime/v1/websocket?apikey=${ANON_KEY}&vsn=1.0.0`;
    const join = (ws, name) => ws.send(JSON.stringify({
      topic: `realtime:${name}`, event: 'phx_join', ref: '1', join_ref: '1',
      payload: { config: { postgres_changes: [{ event: 'INSERT', schema: 'public', table: 'contacts' }] }, access_token: writer.token },
    }));
    const open = (ws) => new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); });
    const slow = new WebSocket(url);
    const fast = new WebSocket(url);
    const fastGot = [];
    let slowClosed = false;
    slow.on('close', () => { slowClosed = true; });
    fast.on('message', (d) => { const f = JSON.parse(d.toString()); if (f.event === 'postgres_changes') fastGot.push(f); });
    await Promise.all([open(slow), open(fast)]);
    const replies = [];
    slow.once('message', (d) => replies.push(JSON.parse(d.toString())));
    fast.once('message', (d) => replies.push(JSON.parse(d.toString())));
    join(slow, 'slow');
    join(fast, 'fast');
    await waitFor(() => replies.length === 2, { what: 'join replies' });
    slow._socket.pause();  // stop reading: the server's writes back up
    const big = 'x'.repeat(600 * 1024);
    let sent = 0;
    while (!slowClosed && sent < 200) {
      const r = await api(slowServer, 'POST', '/api/test/publish', {
        token: writer.token,
        body: { table: 'contacts', type: 'INSERT', record: { id: `r${sent}`, user_id: writer.user.id, contact_user_id: 'x', status: 'pending', pad: big } },
      });
      assert.equal(r.status, 200);
      sent += 1;
      await waitFor(() => fastGot.length === sent, { what: `fast subscriber got ${sent}` });
      if (slowServer.stderr.includes('Realtime connection dropped')) break;
    }
    assert.ok(slowServer.stderr.includes('Realtime connection dropped'), `dropped after ${sent} rows`);
    slow._socket.resume();
    await waitFor(() => slowClosed, { what: 'the slow socket closes', timeout: 10000 });
    assert.equal(fastGot.length, sent);
    fast.close();
  } finally {
    await slowServer.stop();
  }
});

test('streamed replies arrive as chunks of "data: " blocks', async () => {
  const u = await registerUser(server, 'stream');
  const res = await fetch(`${server.apiUrl}/api/test/stream?n=5`, { headers: { Authorization: `Bearer ${u.token}` } });
  assert.equal(res.status, 200);
  assert.equal(res.headers.get('content-type'), 'text/event-stream');
  assert.equal(res.headers.get('transfer-encoding'), 'chunked');
  const text = await res.text();
  assert.equal(text, [0, 1, 2, 3, 4].map((i) => `data: {"i":${i}}\n\n`).join(''));
  // the connection stays usable afterwards
  const me = await api(server, 'GET', '/api/auth/me', { token: u.token });
  assert.equal(me.status, 200);
});
