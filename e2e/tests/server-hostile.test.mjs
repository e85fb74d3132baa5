// A hostile client against a running velmor-server: frames and requests of the wrong type, depth or size
// each get a clear error, and the server goes on serving a second client. Also the limits on sign-ins,
// contact lookups, connections and presence, and the files of the data folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import http from 'node:http';
import { readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import WebSocket from 'ws';
import { startServer, ANON_KEY, registerUser, sleep } from '../lib/server-harness.mjs';
import {
  makeUsers, okData, refused, refusedFor, api, upload, wav, waitFor, PNG_1x1, befriend, conversationOf, rawRealtime,
  rawHttp,
} from '../lib/server-resources.mjs';

let server;
const users = makeUsers(() => server);
before(async () => { server = await startServer(); });
after(async () => { await users.closeAll(); await server?.stop(); });

// A second client is still served: an HTTP call and a realtime heartbeat.
async function stillServing(srv = server) {
  const res = await api(srv, 'GET', '/api/bots');
  assert.equal(res.status, 401, 'the API still answers');
  const s = await rawRealtime(srv);
  const hb = await s.push('phoenix', 'heartbeat', {});
  assert.equal(hb.payload.status, 'ok');
  s.close();
  assert.equal(srv.child.exitCode, null, 'the server is running');
  assert.equal(srv.child.signalCode, null, 'the server is running');
}

const deep = (n, leaf = '1') => '['.repeat(n) + leaf + ']'.repeat(n);

test('realtime frames of the wrong type or depth get an error reply and the server goes on', async () => {
  const a = await users.user('rtHostA', { realtime: false });
  const cases = [
    { name: 'join with a numeric access_token', joined: false, frame: (t) => ['realtime:x', 'phx_join', { access_token: 123 }], reason: /access_token must be a string/ },
    { name: 'join with broadcast.self "yes"', joined: false, frame: (t) => ['realtime:x', 'phx_join', { access_token: t, config: { broadcast: { self: 'yes' } } }], reason: /self must be true or false/ },
    { name: 'join with a numeric presence key', joined: false, frame: (t) => ['realtime:x', 'phx_join', { access_token: t, config: { presence: { key: 7 } } }], reason: /key must be a string/ },
    { name: 'join with a config that is a list', joined: false, frame: (t) => ['realtime:x', 'phx_join', { access_token: t, config: [] }], reason: /config must be an object/ },
    { name: 'join with postgres_changes that is text', joined: false, frame: (t) => ['realtime:x', 'phx_join', { access_token: t, config: { postgres_changes: 'all' } }], reason: /must be an array/ },
    { name: 'presence with a numeric event', joined: true, frame: () => ['realtime:room', 'presence', { type: 'presence', event: 5, payload: {} }], reason: /track or untrack/ },
    { name: 'presence track with a list', joined: true, frame: () => ['realtime:room', 'presence', { type: 'presence', event: 'track', payload: [1] }], reason: /must be an object/ },
    { name: 'presence larger than 4 KiB', joined: true, frame: () => ['realtime:room', 'presence', { type: 'presence', event: 'track', payload: { blob: 'x'.repeat(5000) } }], reason: /too large/ },
    { name: 'broadcast with a numeric event', joined: true, frame: () => ['realtime:room', 'broadcast', { type: 'broadcast', event: 9, payload: {} }], reason: /event name/ },
    { name: 'access_token push with a number', joined: true, frame: () => ['realtime:room', 'access_token', { access_token: 42 }], reason: /access_token must be a string/ },
  ];
  for (const c of cases) {
    const s = await rawRealtime(server);
    if (c.joined) assert.equal((await s.join('realtime:room', a.token)).payload.status, 'ok', c.name);
    const [topic, event, payload] = c.frame(a.token);
    const reply = await s.push(topic, event, payload);
    assert.equal(reply.payload.status, 'error', c.name);
    assert.match(reply.payload.response.reason, c.reason, c.name);
    // The same connection still answers.
    assert.equal((await s.push('phoenix', 'heartbeat', {})).payload.status, 'ok', c.name);
    s.close();
  }

  // Nesting far beyond the limit, before any sign-in and inside a joined channel's payloads.
  const nested = [
    { name: 'a deep frame', text: deep(300000) },
    { name: 'a deep join payload', text: `{"topic":"realtime:x","event":"phx_join","ref":"1","payload":${deep(300000)}}` },
    { name: 'a deep broadcast payload', joined: true, text: `{"topic":"realtime:room","event":"broadcast","ref":"5","payload":{"type":"broadcast","event":"e","payload":${deep(300000)}}}` },
    { name: 'a deep presence payload', joined: true, text: `{"topic":"realtime:room","event":"presence","ref":"5","payload":{"type":"presence","event":"track","payload":{"a":${deep(300000)}}}}` },
    { name: 'just over the limit', text: `{"topic":"phoenix","event":"heartbeat","ref":"9","payload":{"a":${deep(64)}}}` },
  ];
  for (const c of nested) {
    const s = await rawRealtime(server);
    if (c.joined) assert.equal((await s.join('realtime:room', a.token)).payload.status, 'ok', c.name);
    s.raw(c.text);
    const err = await waitFor(() => s.frames.find((f) => f.topic === 'phoenix' && f.event === 'phx_error'), { what: c.name });
    assert.match(err.payload.reason, /nested too deeply/, c.name);
    assert.equal((await s.push('phoenix', 'heartbeat', {})).payload.status, 'ok', c.name);
    s.close();
  }
  // Within the limit the frame is handled.
  const s = await rawRealtime(server);
  s.raw(`{"topic":"phoenix","event":"heartbeat","ref":"h","payload":{"a":${deep(60)}}}`);
  await waitFor(() => s.frames.find((f) => f.ref === 'h' && f.payload.status === 'ok'), { what: 'a reply within the limit' });
  s.close();
  await stillServing();
});

test('HTTP requests of the wrong shape, size or depth get 4xx before the connection closes', async () => {
  const a = await users.user('httpHostA', { realtime: false });
  const b = await users.user('httpHostB', { realtime: false });
  okData(await b.call('POST', '/api/contacts/accept', {
    requestId: okData(await a.call('POST', '/api/contacts/request', { contactEmail: b.email })).contact.id,
  }));
  const conv = okData(await a.call('POST', '/api/conversations', { type: 'one_on_one', participantIds: [b.id] })).conversation;
  const deepBody = `{"messages":[{"topic":"room","event":"e","payload":${deep(300000)}}]}`;
  const jsonCases = [
    { name: 'deep HTTP broadcast', url: `${server.hostedUrl}/realtime/v1/api/broadcast`, headers: { apikey: ANON_KEY }, body: deepBody, status: 400, error: /nested too deeply/ },
    { name: 'deep message metadata', url: `${server.apiUrl}/api/messages`, body: `{"conversationId":"${conv.id}","content":"x","metadata":${deep(300000, '{}')}}`, status: 400, error: /nested too deeply/ },
    { name: 'deep sign-in body', url: `${server.apiUrl}/api/auth/login`, anonymous: true, body: deep(100), status: 400, error: /nested too deeply/ },
    { name: 'wink type that is a number', url: `${server.apiUrl}/api/messages`, body: JSON.stringify({ conversationId: conv.id, messageType: 'wink', metadata: { winkUrl: 'https://x.example/a.gif', winkType: 3 } }), status: 400 },
  ];
  for (const c of jsonCases) {
    const headers = { 'Content-Type': 'application/json', ...(c.headers ?? {}) };
    if (!c.anonymous) headers.Authorization = `Bearer ${a.token}`;
    const res = await fetch(c.url, { method: 'POST', headers, body: c.body });
    const text = await res.text();
    assert.equal(res.status, c.status, `${c.name}: ${text}`);
    if (c.error) assert.match(text, c.error, c.name);
  }

  const host = new URL(server.apiUrl).host;
  const rawCases = [
    { name: 'Content-Length over the route limit', bytes: `POST /api/auth/login HTTP/1.1\r\nHost: ${host}\r\nContent-Type: application/json\r\nContent-Length: 999999999\r\n\r\n{`, status: 413 },
    { name: 'Content-Length past any limit', bytes: `POST /api/auth/login HTTP/1.1\r\nHost: ${host}\r\nContent-Length: 99999999999999999999999\r\n\r\n`, status: 400 },
    { name: 'invalid chunk size', bytes: `POST /api/auth/login HTTP/1.1\r\nHost: ${host}\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n`, status: 400 },
    { name: 'garbage request line', bytes: '\x16\x03\x01 hello there\r\n\r\n', status: 400 },
    { name: 'request line without a version', bytes: 'GET /\r\n\r\n', status: 400 },
  ];
  for (const c of rawCases) {
    const got = await rawHttp(server.apiUrl, c.bytes);
    assert.match(got, new RegExp(`^HTTP/1\\.1 ${c.status} `), `${c.name}: ${JSON.stringify(got.slice(0, 120))}`);
  }

  // Voice-clip durations are plain decimal seconds; a display-picture name is cut on a character boundary.
  for (const duration of ['0x10', '1e1', '-1', ' ', 'nan']) {
    const res = await upload(server, a.token, '/api/messages/voice-clip', [
      ['conversationId', conv.id], ['duration', duration], ['file', { bytes: wav(1), filename: 'clip.wav', type: 'audio/wav' }],
    ]);
    refused(res, 400, 'duration must be a number of seconds from 0 to 60');
  }
  okData(await upload(server, a.token, '/api/messages/voice-clip', [
    ['conversationId', conv.id], ['duration', '2.5'], ['file', { bytes: wav(1), filename: 'clip.wav', type: 'audio/wav' }],
  ]), 201);
  await stillServing();
});

test('a stranger cannot reach a user: pending, declined, removed or blocked relations', async () => {
  // Each case: a and b were contacts with a conversation, then the relation came to this state.
  const states = {
    async pending(a, b, rel) {
      okData(await b.call('DELETE', `/api/contacts/${rel.bRel.id}`));
      okData(await a.call('POST', '/api/contacts/request', { contactEmail: b.email }), 201);
    },
    async declined(a, b, rel) {
      okData(await b.call('DELETE', `/api/contacts/${rel.bRel.id}`));
      const asked = okData(await a.call('POST', '/api/contacts/request', { contactEmail: b.email }), 201);
      okData(await b.call('POST', '/api/contacts/decline', { requestId: asked.contact.id }));
    },
    async removed(a, b, rel) { okData(await b.call('DELETE', `/api/contacts/${rel.bRel.id}`)); },
    async blocked(a, b, rel) { okData(await b.call('POST', `/api/contacts/${rel.bRel.id}/block`, {})); },
  };
  const actions = {
    message: (a, conv) => a.call('POST', '/api/messages', { conversationId: conv.id, content: 'hello?' }),
    nudge: (a, conv) => a.call('POST', `/api/conversations/${conv.id}/nudge`, {}),
    call: (a, conv) => a.call('POST', '/api/calls/initiate', { conversationId: conv.id, callType: 'voice' }),
    'file offer': (a, conv, b) => a.call('POST', '/api/files/initiate', {
      conversationId: conv.id, receiverId: b.id, filename: 'a.txt', fileSize: 3, mimeType: 'text/plain',
    }),
  };
  for (const [state, reach] of Object.entries(states)) {
    const a = await users.user(`st${state.slice(0, 4)}A`, { realtime: false });
    const b = await users.user(`st${state.slice(0, 4)}B`, { realtime: false });
    const asked = okData(await a.call('POST', '/api/contacts/request', { contactEmail: b.email }));
    const accepted = okData(await b.call('POST', '/api/contacts/accept', { requestId: asked.contact.id }));
    const conv = okData(await a.call('POST', '/api/conversations', { type: 'one_on_one', participantIds: [b.id] })).conversation;
    okData(await actions.message(a, conv), 201);
    await reach(a, b, { aRel: asked.contact, bRel: accepted.contact });
    for (const [name, act] of Object.entries(actions)) {
      const res = await act(a, conv, b);
      assert.equal(res.status, 403, `${state} x ${name}: ${res.text}`);
      assert.equal(res.body.success, false);
      assert.equal(res.body.error,
        state === 'blocked' ? 'This conversation is blocked' : 'You can only reach users who accepted you as a contact',
        `${state} x ${name}`);
    }
    // Nothing of it reached b.
    const history = okData(await b.call('GET', `/api/conversations/${conv.id}/messages?limit=50`)).messages;
    assert.equal(history.length, 1, `${state}: only the message sent while they were contacts`);
  }

  // A pending request alone opens no conversation; a bot needs no relation.
  const c = await users.user('stNewC', { realtime: false });
  const d = await users.user('stNewD', { realtime: false });
  okData(await c.call('POST', '/api/contacts/request', { contactEmail: d.email }), 201);
  refused(await c.call('POST', '/api/conversations', { type: 'one_on_one', participantIds: [d.id] }), 403);
  const bot = okData(await c.call('GET', '/api/bots')).bots[0];
  const botConv = okData(await c.call('POST', '/api/conversations', { type: 'one_on_one', participantIds: [bot.id] })).conversation;
  okData(await c.call('POST', '/api/messages', { conversationId: botConv.id, content: 'hi bot' }), 201);
});

test('users feed: a row reaches the user and its relations only, without extra columns', async () => {
  const a = await users.user('ufA');
  const friend = await users.user('ufFriend');
  const asker = await users.user('ufAsker');
  const stranger = await users.user('ufStranger');
  okData(await friend.call('POST', '/api/contacts/accept', {
    requestId: okData(await a.call('POST', '/api/contacts/request', { contactEmail: friend.email })).contact.id,
  }));
  okData(await asker.call('POST', '/api/contacts/request', { contactEmail: a.email }), 201);
  const feeds = {};
  const own = {}; // each user's own rows
  for (const [name, u] of Object.entries({ a, friend, asker, stranger })) {
    feeds[name] = [];
    own[name] = [];
    const ch = u.client.channel(`users-${name}`);
    ch.on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'users' }, (p) => {
      if (p.new.id === a.id) feeds[name].push(p);
      if (p.new.id === u.id) own[name].push(p);
    });
    await new Promise((resolve, reject) => ch.subscribe((s) => (s === 'SUBSCRIBED' ? resolve() : s !== 'CLOSED' && reject(new Error(s)))));
  }
  okData(await a.call('PUT', '/api/users/profile', { personalMessage: 'visible to my contacts' }));
  await waitFor(() => feeds.a.length && feeds.friend.length && feeds.asker.length, { what: 'the users UPDATE' });
  // The marker: the stranger's own change, committed after a's, reaches the stranger after a's would have.
  okData(await stranger.call('PUT', '/api/users/profile', { personalMessage: 'marker' }));
  await waitFor(() => own.stranger.some((p) => p.new.personal_message === 'marker'), { what: "the stranger's own update" });
  assert.equal(feeds.stranger.length, 0, 'a stranger sees nothing');
  const row = feeds.friend[0].new;
  assert.deepEqual(Object.keys(row).sort(), ['created_at', 'display_name', 'display_picture_url', 'email', 'id',
    'last_seen', 'personal_message', 'presence_status', 'updated_at', 'username']);
  assert.equal(row.personal_message, 'visible to my contacts');
});

test('sign-out ends the realtime channels joined under that session at once', async () => {
  const a = await users.user('soA');
  const b = await users.user('soB', { realtime: false });
  okData(await b.call('POST', '/api/contacts/accept', {
    requestId: okData(await a.call('POST', '/api/contacts/request', { contactEmail: b.email })).contact.id,
  }));
  const conv = okData(await b.call('POST', '/api/conversations', { type: 'one_on_one', participantIds: [a.id] })).conversation;
  const seen = [];
  const statuses = [];
  const ch = a.client.channel('so-messages');
  ch.on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'messages' }, (p) => seen.push(p.new.content));
  await new Promise((resolve) => ch.subscribe((s) => { statuses.push(s); if (s === 'SUBSCRIBED') resolve(); }));
  okData(await b.call('POST', '/api/messages', { conversationId: conv.id, content: 'before' }), 201);
  await waitFor(() => seen.includes('before'), { what: 'the message before sign-out' });

  // Signed out elsewhere (the same session): the channel closes without waiting for the token to expire.
  const out = await fetch(`${server.hostedUrl}/auth/v1/logout?scope=local`, {
    method: 'POST', headers: { apikey: ANON_KEY, Authorization: `Bearer ${a.token}` },
  });
  assert.equal(out.status, 204);
  await waitFor(() => statuses.includes('CLOSED'), { what: 'the channel to close' });
  okData(await b.call('POST', '/api/messages', { conversationId: conv.id, content: 'after' }), 201);
  await sleep(400);
  assert.deepEqual(seen, ['before']);
});

test('sign-in and contact lookups are limited; the password threads keep other calls answered', async () => {
  const victim = await registerUser(server, 'limVictim');
  const login = (password) => api(server, 'POST', '/api/auth/login', { body: { email: victim.email, password } });
  for (let i = 0; i < 10; i += 1) refused(await login('wrong-password'), 401, 'Invalid email or password');
  // Over the limit the right password is not even checked; the reply says until when (the oldest failure
  // leaves the minute).
  const wait = refusedFor(await login(victim.password), 'Too many attempts');
  assert.ok(wait >= 50 && wait <= 60, `locked for the rest of the minute: ${wait} s`);

  // Every local client shares one address: guessing one account does not lock the others out, while a
  // flood over many accounts from that address is refused too (on a server of its own, so that the other
  // tests here can still sign in).
  const flood = await startServer();
  try {
    const target = await registerUser(flood, 'floodTarget');
    const bystander = await registerUser(flood, 'floodBystander');
    const signIn = (who, password) => api(flood, 'POST', '/api/auth/login', { body: { email: who.email, password } });
    for (let i = 0; i < 10; i += 1) refused(await signIn(target, 'wrong-password'), 401, 'Invalid email or password');
    refusedFor(await signIn(target, target.password), 'Too many attempts');
    assert.equal(okData(await signIn(bystander, bystander.password)).user.id, bystander.user.id);
    for (let i = 0; i < 90; i += 1)
      refused(await api(flood, 'POST', '/api/auth/login', { body: { email: `guess${i}@example.test`, password: 'wrong-password' } }),
        401, 'Invalid email or password');
    refusedFor(await signIn(bystander, bystander.password), 'Too many attempts');
  } finally {
    await flood.stop();
  }

  const asker = await users.user('limAsker', { realtime: false });
  for (let i = 0; i < 10; i += 1)
    refused(await asker.call('POST', '/api/contacts/request', { contactEmail: `nobody${i}@example.test` }), 404,
      'User with this email not found');
  refusedFor(await asker.call('POST', '/api/contacts/request', { contactEmail: 'nobody-more@example.test' }),
    'Too many attempts');

  // A queue of one behind one worker: a burst of sign-ins finds it full and is answered 429 at once.
  const small = await startServer({ args: ['--password-workers', '1', '--password-queue', '1', '--password-cost', 'moderate'] });
  try {
    const burst = await Promise.all(Array.from({ length: 12 }, (_, i) =>
      api(small, 'POST', '/api/auth/login', { body: { email: `burst${i}@example.test`, password: 'wrong-password' } })));
    const statuses = burst.map((r) => r.status);
    assert.ok(statuses.includes(429), `some are refused: ${statuses}`);
    assert.ok(statuses.includes(401), `some are checked: ${statuses}`);
    for (const r of burst.filter((x) => x.status === 429)) assert.equal(refusedFor(r, 'Too many attempts'), 1);
    await stillServing(small);
  } finally {
    await small.stop();
  }
});

test('connection caps: held connections are served at the limit, newcomers get 503 at once; presence connections per user', async () => {
  const srv = await startServer({ args: ['--max-connections', '8', '--max-connections-per-user', '2'] });
  try {
    const account = await registerUser(srv, 'capUser');
    // Two realtime connections of the user may join; the third is refused with a reason.
    const s1 = await rawRealtime(srv);
    const s2 = await rawRealtime(srv);
    assert.equal((await s1.join('realtime:room', account.token)).payload.status, 'ok');
    assert.equal((await s2.join('realtime:room', account.token)).payload.status, 'ok');
    const s3 = await rawRealtime(srv);
    const third = await s3.join('realtime:room', account.token);
    assert.equal(third.payload.status, 'error');
    assert.match(third.payload.response.reason, /Too many realtime connections/);
    s3.close();

    // Realtime connections (at work: never made room for) fill the limit, the client's own idle
    // kept-alive connections making room for them on the way; the connections the server holds still get
    // answers, and the log says so once.
    const held = [];
    const upgrade = () => new Promise((resolve) => {
      const ws = new WebSocket(`${srv.hostedUrl.replace(/^http/, 'ws')}/realtime/v1/websocket?apikey=${ANON_KEY}&vsn=1.0.0`);
      ws.once('unexpected-response', (_req, res) => { resolve({ refused: res }); ws.terminate(); });
      ws.once('open', () => { held.push(ws); resolve({}); });
      ws.once('error', () => {});
    });
    let refusedUpgrade;
    for (let i = 0; i < 20 && !refusedUpgrade; i += 1) refusedUpgrade = (await upgrade()).refused;
    assert.ok(refusedUpgrade, 'the limit is reached');
    assert.equal(refusedUpgrade.statusCode, 503);
    assert.equal(refusedUpgrade.headers['retry-after'], '5');
    assert.equal((await s1.push('phoenix', 'heartbeat', {})).payload.status, 'ok');
    assert.equal((await s2.push('phoenix', 'heartbeat', {})).payload.status, 'ok');
    // A newcomer is answered at once, in the envelope of its origin, with the page's CORS headers.
    const busy = await rawHttp(srv.apiUrl, 'GET /api/bots HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: app://localhost\r\n\r\n');
    assert.match(busy, /^HTTP\/1\.1 503 /);
    assert.match(busy, /\r\nRetry-After: 5\r\n/i);
    assert.match(busy, /\r\nConnection: close\r\n/i);
    assert.match(busy, /\r\nAccess-Control-Allow-Origin: app:\/\/localhost\r\n/i);
    assert.deepEqual(JSON.parse(busy.slice(busy.indexOf('\r\n\r\n') + 4)), { success: false, error: 'Server is busy, try again later' });
    for (const ws of held) ws.terminate();
    // Once they are gone new clients are served again.
    await waitFor(async () => (await api(srv, 'GET', '/api/bots')).status === 401, { what: 'served again' });
    const lines = srv.stderr.split('\n').filter((l) => l.includes('Connection limit reached'));
    assert.ok(lines.length >= 1 && lines.length <= 3, `logged once per burst: ${lines.length}`);
    s1.close();
    s2.close();
  } finally {
    await srv.stop();
  }
});

test('the data folder and its files are the owner\'s only, whatever the umask', async () => {
  const mode = (p) => statSync(p).mode & 0o777;
  assert.equal(mode(server.dataDir), 0o700);
  assert.equal(mode(path.join(server.dataDir, 'velmor.db')), 0o600);
  assert.equal(mode(path.join(server.dataDir, 'uploads')), 0o700);
  assert.equal(mode(path.join(server.dataDir, 'jwt-secret')), 0o600);
  const a = await users.user('permA', { realtime: false });
  const res = await upload(server, a.token, '/api/users/display-picture', [
    ['file', { bytes: PNG_1x1, filename: 'p.png', type: 'image/png' }],
  ]);
  const picture = okData(res, 201).picture;
  assert.equal(mode(path.join(server.dataDir, 'uploads', picture.id)), 0o600);
});

// Two users who are contacts, with their conversation.
async function contactsInConversation(prefix, make = users) {
  const a = await make.user(`${prefix}A`, { realtime: false });
  const b = await make.user(`${prefix}B`, { realtime: false });
  await befriend(a, b);
  return { a, b, conv: await conversationOf(a, b) };
}

// The server refuses to start with each of these values of an option, naming the option.
async function refusedAtStart(option, values) {
  for (const bad of values)
    await assert.rejects(startServer({ args: [option, bad] }), new RegExp(`invalid ${option}`), bad);
}

// Each kind of sending has a limit per sender and conversation (and a larger one per sender overall): what a
// person sends passes, a flood gets 429 with its kind's text, Retry-After and the CORS headers, and what was
// refused is not stored. The defaults are the server's own.
test('floods meet per-sender limits: 429 with Retry-After and CORS, other conversations and senders go on', async () => {
  const a = await users.user('flA', { realtime: false });
  const b = await users.user('flB', { realtime: false });
  const c = await users.user('flC', { realtime: false });
  const d = await users.user('flD', { realtime: false });
  await befriend(a, b);
  await befriend(a, c);
  const conv = await conversationOf(a, b);
  const other = await conversationOf(a, c);
  const gif = okData(await a.call('GET', '/api/media/gifs/trending?limit=1')).results[0].url;
  const clip = () => upload(server, a.token, '/api/messages/voice-clip', [
    ['conversationId', conv.id], ['duration', '1'], ['file', { bytes: wav(1), filename: 'clip.wav', type: 'audio/wav' }],
  ]);
  const kinds = [
    { kind: 'messages', burst: 20, rate: 5, error: 'Too many messages',
      send: () => a.call('POST', '/api/messages', { conversationId: conv.id, content: 'flood' }) },
    { kind: 'winks', burst: 5, rate: 1, error: 'Too many winks',
      send: () => a.call('POST', '/api/messages', { conversationId: conv.id, messageType: 'wink', metadata: { winkUrl: gif, winkType: 'gif' } }) },
    { kind: 'voice clips', burst: 10, rate: 1, error: 'Too many voice clips', send: clip },
    { kind: 'file offers', burst: 10, rate: 1, error: 'Too many file offers',
      send: () => a.call('POST', '/api/files/initiate', { conversationId: conv.id, receiverId: b.id, filename: 'a.txt', fileSize: 3, mimeType: 'text/plain' }) },
    // The first call rings; the next ones are refused as "on another call" until the limit answers instead.
    { kind: 'call starts', burst: 5, rate: 0.2, error: 'Too many calls started',
      send: () => a.call('POST', '/api/calls/initiate', { conversationId: conv.id, callType: 'voice' }) },
    // Asking again for an existing contact is refused with 409 until the limit answers instead.
    { kind: 'contact requests', burst: 20, rate: 1, error: 'Too many contact requests',
      send: () => d.call('POST', '/api/contacts/request', { contactEmail: b.email }) },
    // Last: the checks below follow it while its bucket is still empty.
    { kind: 'nudges', burst: 5, rate: 1, error: 'Too many nudges',
      send: () => a.call('POST', `/api/conversations/${conv.id}/nudge`, {}) },
  ];
  for (const k of kinds) {
    const started = Date.now();
    const replies = await Promise.all(Array.from({ length: k.burst + 10 }, () => k.send()));
    const seconds = (Date.now() - started) / 1000;
    const limited = replies.filter((r) => r.status === 429);
    const passed = replies.length - limited.length;
    assert.ok(passed >= k.burst, `${k.kind}: the whole burst passes (${passed})`);
    assert.ok(passed <= k.burst + Math.ceil(seconds * k.rate) + 1, `${k.kind}: ${passed} passed in ${seconds} s`);
    assert.ok(limited.length > 0, `${k.kind}: a flood is refused`);
    for (const r of limited) refusedFor(r, k.error);
    for (const r of replies.filter((x) => x.status !== 429))
      assert.ok([200, 201, 409].includes(r.status), `${k.kind}: ${r.status} ${r.text}`);
  }
  const history = okData(await a.call('GET', `/api/conversations/${conv.id}/messages?limit=100`)).messages;
  const floods = history.filter((m) => m.content === 'flood').length;
  assert.ok(floods >= 20 && floods < 30, `only the accepted messages are stored (${floods})`);

  // The 429 carries the CORS headers of the page's origin; another conversation of the same sender and
  // another sender in the same conversation are not held up.
  let limited;
  for (let i = 0; i < 10 && limited?.status !== 429; i += 1)
    limited = await api(server, 'POST', `/api/conversations/${conv.id}/nudge`, { token: a.token, body: {}, headers: { Origin: 'app://localhost' } });
  refusedFor(limited, 'Too many nudges');
  assert.equal(limited.headers.get('access-control-allow-origin'), 'app://localhost');
  okData(await a.call('POST', `/api/conversations/${other.id}/nudge`, {}), 201);
  okData(await b.call('POST', `/api/conversations/${conv.id}/nudge`, {}), 201);
  // After Retry-After, the sender may nudge again.
  await sleep(Number(limited.headers.get('retry-after')) * 1000 + 100);
  okData(await a.call('POST', `/api/conversations/${conv.id}/nudge`, {}), 201);
});

test('the limits are options: raised or off for benchmarks, lowered, and a bad value stops the start', async () => {
  const srv = await startServer({ args: ['--limit-messages', 'off', '--limit-nudges', '2/0.5'] });
  try {
    const { a, conv } = await contactsInConversation('opt', makeUsers(() => srv));
    const sent = await Promise.all(Array.from({ length: 120 }, (_, i) =>
      a.call('POST', '/api/messages', { conversationId: conv.id, content: `m${i}` })));
    assert.deepEqual([...new Set(sent.map((r) => r.status))], [201], 'no message limit');
    okData(await a.call('POST', `/api/conversations/${conv.id}/nudge`, {}), 201);
    okData(await a.call('POST', `/api/conversations/${conv.id}/nudge`, {}), 201);
    const third = await a.call('POST', `/api/conversations/${conv.id}/nudge`, {});
    assert.equal(refusedFor(third, 'Too many nudges'), 2);
  } finally {
    await srv.stop();
  }
  await refusedAtStart('--limit-winks', ['20', '0/5', '5/0', 'lots', '-1/1']);
});

test('names and numbers: control characters and sizes past 64 bits get a clear 400, never a 500', async () => {
  const { a, b, conv } = await contactsInConversation('ctl');
  const group = okData(await a.call('POST', '/api/contact-groups', { name: 'Friends' }), 201).group;
  const groupName = 'Group name must not contain control characters';
  const tooLarge = 'File size exceeds maximum allowed size of 100.00 MB';
  const offer = (size) => `{"conversationId":"${conv.id}","receiverId":"${b.id}","filename":"a.txt","fileSize":${size},"mimeType":"text/plain"}`;
  const cases = [
    ['POST', '/api/contact-groups', JSON.stringify({ name: '\u0000' }), groupName],
    ['POST', '/api/contact-groups', JSON.stringify({ name: 'ok\u0000' }), groupName],
    ['POST', '/api/contact-groups', JSON.stringify({ name: 'a\u001bb' }), groupName],
    ['POST', '/api/contact-groups', JSON.stringify({ name: 'a\u0085b' }), groupName],
    ['PUT', `/api/contact-groups/${group.id}`, JSON.stringify({ name: '\u0000' }), groupName],
    ['PUT', `/api/contact-groups/${group.id}`, JSON.stringify({ name: 'ok\u0000' }), groupName],
    ['PUT', '/api/users/profile', JSON.stringify({ displayName: 'Al\u0000ice' }), 'Display name must not contain control characters'],
    ['PUT', '/api/users/profile', JSON.stringify({ personalMessage: 'two\nlines' }), 'Personal message must not contain control characters'],
    ['POST', '/api/files/initiate', offer('9223372036854775808'), tooLarge],
    ['POST', '/api/files/initiate', offer('18446744073709551615'), tooLarge],
    ['POST', '/api/files/initiate', offer('104857601'), tooLarge],
    ['POST', '/api/files/initiate', offer('0'), 'File is empty'],
    ['POST', '/api/files/initiate', offer('-9223372036854775808'), 'File is empty'],
    ['POST', '/api/files/initiate', offer('1e30'), 'fileSize must be a whole number'],
    ['POST', '/api/files/initiate', JSON.stringify({ conversationId: conv.id, receiverId: b.id, filename: 'a\u0000.txt', fileSize: 3 }),
      'filename is not a valid file name'],
    ['PUT', '/api/contact-groups/reorder', `{"groupOrders":[{"groupId":"${group.id}","displayOrder":18446744073709551615}]}`, undefined],
    ['POST', '/api/messages', `{"conversationId":"${conv.id}","content":"hi","metadata":{"emoticons":[{"position":9223372036854775808,"code":"smile"}]}}`, undefined],
    ['POST', '/api/ai/messages', JSON.stringify({ content: 'hello', model: 'gpt\u0000' }), 'model must not contain control characters'],
  ];
  for (const [method, route, rawBody, error] of cases)
    refused(await api(server, method, route, { token: a.token, rawBody }), 400, error);
  const reg = await api(server, 'POST', '/api/auth/register', {
    body: { username: 'ctlNul', email: 'ctl-nul@example.test', password: 'secret-pass', displayName: 'x\u0000' },
  });
  refused(reg, 400, 'Display name must not contain control characters');
  refused(await api(server, 'POST', '/api/auth/register', {
    body: { username: 'ctlMail', email: 'ctl\u0000@example.test', password: 'secret-pass' },
  }), 400, 'Please enter a valid email address');

  // Nothing of it was stored; text that may hold line breaks and tabs still does.
  assert.deepEqual(okData(await a.call('GET', '/api/contact-groups')).groups.map((g) => g.name), ['Friends']);
  const me = okData(await a.call('GET', '/api/auth/me')).user;
  assert.equal(me.displayName, 'ctlA');
  const msg = okData(await a.call('POST', '/api/messages', { conversationId: conv.id, content: 'one\n\ttwo' }), 201).message;
  assert.equal(msg.content, 'one\n\ttwo');
});

// A request with another Host header, through node:http (fetch keeps the Host of the address).
function requestWithHost(url, hostHeader, { method = 'GET', headers = {}, body } = {}) {
  const u = new URL(url);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: u.hostname, port: u.port, path: u.pathname + u.search, method,
      headers: { ...headers, Host: hostHeader } }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, body: JSON.parse(text), text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

async function multipart(fields) {
  const form = new FormData();
  for (const [name, value] of fields) {
    if (typeof value === 'object') form.append(name, new Blob([value.bytes], { type: value.type }), value.filename);
    else form.append(name, value);
  }
  const r = new Request('http://form.invalid/', { method: 'POST', body: form });
  return { body: Buffer.from(await r.arrayBuffer()), type: r.headers.get('content-type') };
}

test('stored addresses name the server itself (or --public-url), never the Host a sender gives', async () => {
  const evil = 'tracker.evil.example:80';
  const check = async (srv, base) => {
    const { a, b, conv } = await contactsInConversation('host', makeUsers(() => srv));
    const auth = { Authorization: `Bearer ${a.token}` };
    const clip = await multipart([['conversationId', conv.id], ['duration', '1'],
      ['file', { bytes: wav(1), filename: 'clip.wav', type: 'audio/wav' }]]);
    const sent = await requestWithHost(`${srv.apiUrl}/api/messages/voice-clip`, evil,
      { method: 'POST', headers: { ...auth, 'Content-Type': clip.type }, body: clip.body });
    assert.equal(sent.status, 201, sent.text);
    assert.match(sent.body.data.message.metadata.voiceClipUrl, new RegExp(`^${base}/api/uploads/[0-9a-f-]{36}$`));
    const history = okData(await b.call('GET', `/api/conversations/${conv.id}/messages`)).messages;
    assert.ok(history[0].metadata.voiceClipUrl.startsWith(`${base}/api/uploads/`), 'the receiver gets the server address');

    const picture = await multipart([['file', { bytes: PNG_1x1, filename: 'p.png', type: 'image/png' }]]);
    const pic = await requestWithHost(`${srv.apiUrl}/api/users/display-picture`, evil,
      { method: 'POST', headers: { ...auth, 'Content-Type': picture.type }, body: picture.body });
    assert.equal(pic.status, 201, pic.text);
    assert.ok(pic.body.data.user.displayPictureUrl.startsWith(`${base}/api/uploads/`), pic.body.data.user.displayPictureUrl);
    const listed = await requestWithHost(`${srv.apiUrl}/api/users/profile-pictures`, evil, { headers: auth });
    assert.ok(listed.body.data.pictures.every((p) => p.pictureUrl.startsWith(`${base}/api/uploads/`)));
    const media = await requestWithHost(`${srv.apiUrl}/api/media/stickers/trending`, evil, { headers: auth });
    assert.ok(media.body.data.results.length > 0);
    assert.ok(media.body.data.results.every((m) => m.url.startsWith(`${base}/api/media/files/`)), media.text);
  };
  await check(server, server.apiUrl);
  const srv = await startServer({ args: ['--public-url', 'https://chat.velmor.example/'] });
  try {
    await check(srv, 'https://chat.velmor.example');
  } finally {
    await srv.stop();
  }
  await refusedAtStart('--public-url', ['ftp://x.example', 'https://x.example/path', 'https://user@x.example', 'x.example', 'https://x.example:99999']);
});

test('a wink names only a picture of the media search', async () => {
  const { a, conv } = await contactsInConversation('wk');
  const wink = (winkUrl, winkType = 'gif') =>
    a.call('POST', '/api/messages', { conversationId: conv.id, messageType: 'wink', metadata: { winkUrl, winkType } });
  const gif = okData(await a.call('GET', '/api/media/gifs/trending?limit=1')).results[0].url;
  const file = gif.slice(gif.lastIndexOf('/') + 1);
  const foreign = [
    'https://tracker.evil.example/a.gif',
    'http://192.168.1.1/cgi-bin/reboot',
    `http://tracker.evil.example/api/media/files/gifs/${file}`,
    `/api/media/files/gifs/${file}`,
    `${server.apiUrl}/api/media/files/gifs/not-in-the-catalogue.gif`,
    `${server.apiUrl}/api/media/files/gifs/${file}?track=1`,
    `${server.apiUrl}/api/media/files/gifs/../../uploads/${file}`,
    `${server.apiUrl}/api/uploads/${file}`,
    `${server.apiUrl}@tracker.evil.example/api/media/files/gifs/${file}`,
  ];
  for (const url of foreign) refused(await wink(url), 400, 'metadata.winkUrl must be an address from the media search');
  for (const [kind, type] of [['gifs', 'gif'], ['stickers', 'sticker'], ['memes', 'meme']]) {
    const url = okData(await a.call('GET', `/api/media/${kind}/search?q=a&limit=1`)).results[0]?.url
      ?? okData(await a.call('GET', `/api/media/${kind}/trending?limit=1`)).results[0].url;
    assert.deepEqual(okData(await wink(url, type), 201).message.metadata, { winkUrl: url, winkType: type });
  }
  const history = okData(await a.call('GET', `/api/conversations/${conv.id}/messages`)).messages;
  assert.equal(history.length, 3, 'only the three media winks are stored');
});

// The display-picture window's built-in pictures, as the front end lists them.
function builtInPictures() {
  const constants = readFileSync(new URL('../../web/src/lib/constants.ts', import.meta.url), 'utf8');
  const files = [...constants.matchAll(/\['([a-z_]+\.png)', '/g)].map((m) => m[1]);
  assert.equal(files.length, 11, 'the front end offers 11 built-in pictures');
  return files.map((f) => `/default-profile-pictures/${f}`);
}

// A contact's program loads the display picture whenever it shows the user: a planted address would tell a
// tracker when the victim comes online.
test('a display picture names only a built-in picture or an own upload', async () => {
  const { a, b, conv } = await contactsInConversation('dp');
  const picture = async (who) => okData(await upload(server, who.token, '/api/users/display-picture',
    [['file', { bytes: PNG_1x1, filename: 'me.png', type: 'image/png' }]]), 201).picture;
  const mine = await picture(a);
  const theirs = await picture(b);
  const clip = okData(await upload(server, a.token, '/api/messages/voice-clip', [
    ['conversationId', conv.id], ['duration', '1'], ['file', { bytes: wav(1), filename: 'clip.wav', type: 'audio/wav' }],
  ]), 201).voiceClip.url;
  const gif = okData(await a.call('GET', '/api/media/gifs/trending?limit=1')).results[0].url;
  const foreign = [
    `http://tracker.evil.example/track.png?victim=${a.id}`,
    'https://tracker.evil.example/a.png',
    '//tracker.evil.example/a.png',
    'javascript:alert(1)',
    'data:image/png;base64,iVBORw0KGgo=',
    '/default-profile-pictures/../../api/uploads/x',
    '/default-profile-pictures/not_built_in.png',
    '/default-profile-pictures/friendly_dog.png?victim=A',
    `http://tracker.evil.example/api/uploads/${mine.id}`,
    `/api/uploads/${mine.id}`,
    `${mine.pictureUrl}?victim=A`,
    `${server.apiUrl}@tracker.evil.example/api/uploads/${mine.id}`,
    theirs.pictureUrl,  // another user's upload
    clip,  // an upload that is not a picture
    gif,
  ];
  for (const url of foreign)
    refused(await a.call('PUT', '/api/users/profile', { displayPictureUrl: url }), 400,
      'displayPictureUrl must be a built-in picture or a picture you uploaded');
  assert.equal(okData(await b.call('GET', `/api/conversations/${conv.id}/messages`)).messages[0].sender.displayPictureUrl,
    mine.pictureUrl, 'the picture stays what it was');
  // What the display-picture window offers passes: every built-in picture, the own uploads, no picture.
  const listed = okData(await a.call('GET', '/api/users/profile-pictures')).pictures.map((p) => p.pictureUrl);
  for (const url of [...builtInPictures(), ...listed, '', null])
    assert.equal(okData(await a.call('PUT', '/api/users/profile', { displayPictureUrl: url })).user.displayPictureUrl,
      url || null, String(url));
});
