// A hostile client against a running velmor-server: frames and requests of the wrong type, depth or size
// each get a clear error, and the server goes on serving a second client. Also the limits on sign-ins,
// contact lookups, connections and presence, and the files of the data folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { statSync } from 'node:fs';
import path from 'node:path';
import WebSocket from 'ws';
import { startServer, ANON_KEY, registerUser, sleep } from '../lib/server-harness.mjs';
import { makeUsers, okData, refused, api, upload, wav, waitFor, PNG_1x1 } from '../lib/server-resources.mjs';

let server;
const users = makeUsers(() => server);
before(async () => { server = await startServer(); });
after(async () => { await users.closeAll(); await server?.stop(); });

// A raw realtime connection: send(frame) and reply(ref) resolve with what the server answers.
async function socket(srv = server) {
  const url = `${srv.hostedUrl.replace(/^http/, 'ws')}/realtime/v1/websocket?apikey=${ANON_KEY}&vsn=1.0.0`;
  const ws = new WebSocket(url);
  const frames = [];
  ws.on('message', (d) => frames.push(JSON.parse(d.toString())));
  await new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); });
  let ref = 0;
  const s = {
    ws,
    frames,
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
    close() { ws.close(); },
  };
  return s;
}

// A second client is still served: an HTTP call and a realtime heartbeat.
async function stillServing(srv = server) {
  const res = await api(srv, 'GET', '/api/bots');
  assert.equal(res.status, 401, 'the API still answers');
  const s = await socket(srv);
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
    const s = await socket();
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
    const s = await socket();
    if (c.joined) assert.equal((await s.join('realtime:room', a.token)).payload.status, 'ok', c.name);
    s.raw(c.text);
    const err = await waitFor(() => s.frames.find((f) => f.topic === 'phoenix' && f.event === 'phx_error'), { what: c.name });
    assert.match(err.payload.reason, /nested too deeply/, c.name);
    assert.equal((await s.push('phoenix', 'heartbeat', {})).payload.status, 'ok', c.name);
    s.close();
  }
  // Within the limit the frame is handled.
  const s = await socket();
  s.raw(`{"topic":"phoenix","event":"heartbeat","ref":"h","payload":{"a":${deep(60)}}}`);
  await waitFor(() => s.frames.find((f) => f.ref === 'h' && f.payload.status === 'ok'), { what: 'a reply within the limit' });
  s.close();
  await stillServing();
});

// Sends raw bytes on a fresh TCP connection and resolves with everything the server wrote before closing.
function rawHttp(url, bytes) {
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
  for (const [name, u] of Object.entries({ a, friend, asker, stranger })) {
    feeds[name] = [];
    const ch = u.client.channel(`users-${name}`);
    ch.on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'users' }, (p) => {
      if (p.new.id === a.id) feeds[name].push(p);
    });
    await new Promise((resolve, reject) => ch.subscribe((s) => (s === 'SUBSCRIBED' ? resolve() : s !== 'CLOSED' && reject(new Error(s)))));
  }
  okData(await a.call('PUT', '/api/users/profile', { personalMessage: 'visible to my contacts' }));
  await waitFor(() => feeds.a.length && feeds.friend.length && feeds.asker.length, { what: 'the users UPDATE' });
  await sleep(300);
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
  // Over the limit the right password is not even checked.
  refused(await login(victim.password), 429, 'Too many attempts, try again later');

  // Every local client shares one address: guessing one account does not lock the others out, while a
  // flood over many accounts from that address is refused too (on a server of its own, so that the other
  // tests here can still sign in).
  const flood = await startServer();
  try {
    const target = await registerUser(flood, 'floodTarget');
    const bystander = await registerUser(flood, 'floodBystander');
    const signIn = (who, password) => api(flood, 'POST', '/api/auth/login', { body: { email: who.email, password } });
    for (let i = 0; i < 10; i += 1) refused(await signIn(target, 'wrong-password'), 401, 'Invalid email or password');
    refused(await signIn(target, target.password), 429, 'Too many attempts, try again later');
    assert.equal(okData(await signIn(bystander, bystander.password)).user.id, bystander.user.id);
    for (let i = 0; i < 90; i += 1)
      refused(await api(flood, 'POST', '/api/auth/login', { body: { email: `guess${i}@example.test`, password: 'wrong-password' } }),
        401, 'Invalid email or password');
    refused(await signIn(bystander, bystander.password), 429, 'Too many attempts, try again later');
  } finally {
    await flood.stop();
  }

  const asker = await users.user('limAsker', { realtime: false });
  for (let i = 0; i < 10; i += 1)
    refused(await asker.call('POST', '/api/contacts/request', { contactEmail: `nobody${i}@example.test` }), 404,
      'User with this email not found');
  refused(await asker.call('POST', '/api/contacts/request', { contactEmail: 'nobody-more@example.test' }), 429,
    'Too many attempts, try again later');

  // A queue of one behind one worker: a burst of sign-ins finds it full and is answered 429 at once.
  const small = await startServer({ args: ['--password-workers', '1', '--password-queue', '1', '--password-cost', 'moderate'] });
  try {
    const burst = await Promise.all(Array.from({ length: 12 }, (_, i) =>
      api(small, 'POST', '/api/auth/login', { body: { email: `burst${i}@example.test`, password: 'wrong-password' } })));
    const statuses = burst.map((r) => r.status);
    assert.ok(statuses.includes(429), `some are refused: ${statuses}`);
    assert.ok(statuses.includes(401), `some are checked: ${statuses}`);
    for (const r of burst.filter((x) => x.status === 429)) assert.equal(r.body.error, 'Too many attempts, try again later');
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
    const s1 = await socket(srv);
    const s2 = await socket(srv);
    assert.equal((await s1.join('realtime:room', account.token)).payload.status, 'ok');
    assert.equal((await s2.join('realtime:room', account.token)).payload.status, 'ok');
    const s3 = await socket(srv);
    const third = await s3.join('realtime:room', account.token);
    assert.equal(third.payload.status, 'error');
    assert.match(third.payload.response.reason, /Too many realtime connections/);
    s3.close();

    // Idle connections fill the limit; the connections the server holds still get answers, and the log
    // says so once.
    const idle = [];
    for (let i = 0; i < 20; i += 1) {
      const c = net.connect(Number(new URL(srv.apiUrl).port), '127.0.0.1');
      c.on('error', () => {});
      idle.push(c);
    }
    await sleep(500);
    assert.equal((await s1.push('phoenix', 'heartbeat', {})).payload.status, 'ok');
    assert.equal((await s2.push('phoenix', 'heartbeat', {})).payload.status, 'ok');
    // A newcomer is answered at once, in the envelope of its origin, with the page's CORS headers. (A few
    // more idle connections first take any place that came free meanwhile, e.g. from the client's pool.)
    const topUp = async () => {
      for (let i = 0; i < 3; i += 1) {
        const c = net.connect(Number(new URL(srv.apiUrl).port), '127.0.0.1');
        c.on('error', () => {});
        idle.push(c);
        await new Promise((resolve) => c.once('connect', resolve));
      }
      await sleep(100);
    };
    await topUp();
    const busy = await rawHttp(srv.apiUrl, 'GET /api/bots HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: app://localhost\r\n\r\n');
    assert.match(busy, /^HTTP\/1\.1 503 /);
    assert.match(busy, /\r\nRetry-After: 5\r\n/i);
    assert.match(busy, /\r\nConnection: close\r\n/i);
    assert.match(busy, /\r\nAccess-Control-Allow-Origin: app:\/\/localhost\r\n/i);
    assert.deepEqual(JSON.parse(busy.slice(busy.indexOf('\r\n\r\n') + 4)), { success: false, error: 'Server is busy, try again later' });
    // So is a realtime upgrade.
    await topUp();
    const upgrade = await new Promise((resolve, reject) => {
      const ws = new WebSocket(`${srv.hostedUrl.replace(/^http/, 'ws')}/realtime/v1/websocket?apikey=${ANON_KEY}&vsn=1.0.0`);
      ws.once('unexpected-response', (_req, res) => { resolve(res); ws.terminate(); });
      ws.once('open', () => reject(new Error('upgraded at the limit')));
      ws.once('error', () => {});
    });
    assert.equal(upgrade.statusCode, 503);
    assert.equal(upgrade.headers['retry-after'], '5');
    for (const c of idle) c.destroy();
    // Once they are gone new clients are served again.
    const res = await api(srv, 'GET', '/api/bots');
    assert.equal(res.status, 401);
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
