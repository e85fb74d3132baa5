// Calls with their events and signalling, and file transfers, against a running velmor-server, seen by
// subscribed supabase-js clients.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import WebSocket from 'ws';
import { ANON_KEY, startServer, subscribe } from '../lib/server-harness.mjs';
import {
  makeUsers, okData, refused, befriend, conversationOf, changeFeed, broadcasts, upload, waitFor, sleep, api,
} from '../lib/server-resources.mjs';

let server;
let quick;  // short ringing timeout, offer lifetime and wait for an upload whose sender is gone
const users = makeUsers(() => server);
const quickUsers = makeUsers(() => quick);
before(async () => {
  server = await startServer({ env: { VELMOR_ICE_SERVERS: '[{"urls":"stun:127.0.0.1:3478"}]' } });
  quick = await startServer({ env: { VELMOR_CALL_RING_TIMEOUT: '1', VELMOR_FILE_OFFER_TTL: '1', VELMOR_FILE_UPLOAD_STALL: '1' } });
});
after(async () => {
  await users.closeAll();
  await quickUsers.closeAll();
  await server?.stop();
  await quick?.stop();
});

async function pair(pool, prefix) {
  const a = await pool.user(`${prefix}A`);
  const b = await pool.user(`${prefix}B`);
  await befriend(a, b);
  const conv = await conversationOf(a, b);
  return { a, b, conv };
}

const names = (events) => events.map((e) => e.event);

test('call: ringing, answer, signals between the parties only, end with duration', async () => {
  const { a, b, conv } = await pair(users, 'caX');
  const c = await users.user('caC');
  const eventsA = await broadcasts(a, `call-events:${a.id}`);
  const eventsB = await broadcasts(b, `call-events:${b.id}`);
  const msgs = await changeFeed(b, 'conv', { event: '*', table: 'messages', filter: `conversation_id=eq.${conv.id}` });

  assert.deepEqual(okData(await a.call('GET', '/api/calls/ice-servers')).iceServers, [{ urls: 'stun:127.0.0.1:3478' }]);
  refused(await a.call('POST', '/api/calls/initiate', { conversationId: conv.id, callType: 'audio' }), 400);
  refused(await c.call('POST', '/api/calls/initiate', { conversationId: conv.id, callType: 'voice' }), 403);
  const call = okData(await a.call('POST', '/api/calls/initiate', { conversationId: conv.id, callType: 'video' }), 201).call;
  assert.equal(call.status, 'ringing');
  assert.equal(call.callType, 'video');
  for (const ev of [eventsA, eventsB]) {
    const ring = await waitFor(() => ev.events.find((e) => e.event === 'call_ringing'), { what: 'call_ringing' });
    assert.equal(ring.payload.conversationId, conv.id);
    assert.equal(ring.payload.initiatorId, a.id);
  }
  const sys = await waitFor(() => msgs.events.find((e) => e.eventType === 'INSERT'), { what: 'system message' });
  assert.equal(sys.new.message_type, 'system');
  assert.deepEqual(sys.new.metadata, { callId: call.id, callType: 'video', status: 'ringing' });

  // Busy: either party already in a call.
  const d = await users.user('caD');
  await befriend(d, b);
  const dConv = await conversationOf(d, b);
  refused(await d.call('POST', '/api/calls/initiate', { conversationId: dConv.id, callType: 'voice' }), 409,
    'User is currently on another call');

  // Only the callee answers; a third user cannot signal or join the signalling channel's traffic.
  refused(await a.call('POST', `/api/calls/${call.id}/answer`, {}), 403);
  refused(await c.call('POST', `/api/calls/${call.id}/answer`, {}), 403);
  okData(await b.call('POST', `/api/calls/${call.id}/answer`, {}));
  refused(await b.call('POST', `/api/calls/${call.id}/answer`, {}), 409, 'Call is not ringing');
  const ans = await waitFor(() => eventsA.events.find((e) => e.event === 'call_answered'), { what: 'call_answered' });
  assert.equal(ans.payload.answeredBy, b.id);
  await waitFor(() => msgs.events.find((e) => e.eventType === 'UPDATE' && e.new.metadata.status === 'active'), { what: 'active' });

  const sigA = await broadcasts(a, `call-signaling:${call.id}`);
  const sigB = await broadcasts(b, `call-signaling:${call.id}`);
  const offer = { type: 'offer', sdp: 'v=0\r\n' };
  assert.equal(okData(await a.call('POST', `/api/calls/${call.id}/signal`, { type: 'signal', data: offer, targetUserId: b.id })).success, true);
  const got = await waitFor(() => sigB.events.find((e) => e.event === 'signal'), { what: 'signal' });
  assert.deepEqual(got.payload, { fromUserId: a.id, targetUserId: b.id, data: offer });
  refused(await a.call('POST', `/api/calls/${call.id}/signal`, { type: 'signal', data: offer, targetUserId: c.id }), 403,
    'Signals can only be sent to the other party of the call');
  refused(await c.call('POST', `/api/calls/${call.id}/signal`, { type: 'signal', data: offer, targetUserId: a.id }), 403);
  refused(await a.call('POST', `/api/calls/${call.id}/signal`, { type: 'signal', targetUserId: b.id }), 400, 'data is required');
  await sleep(100);
  assert.equal(sigA.events.length + sigB.events.length, 2, 'only the accepted signal went out (self included)');

  await sleep(1100);
  const ended = okData(await b.call('POST', `/api/calls/${call.id}/end`, {})).call;
  assert.equal(ended.status, 'completed');
  assert.ok(ended.durationSeconds >= 1);
  for (const ev of [eventsA, eventsB]) {
    const end = await waitFor(() => ev.events.find((e) => e.event === 'call_ended'), { what: 'call_ended' });
    assert.equal(end.payload.endedBy, b.id);
  }
  const done = await waitFor(() => msgs.events.find((e) => e.eventType === 'UPDATE' && e.new.metadata.status === 'completed'));
  assert.equal(done.new.metadata.durationSeconds, ended.durationSeconds);
  assert.equal(done.old.metadata.status, 'active');
  refused(await a.call('POST', `/api/calls/${call.id}/end`, {}), 409, 'Call has already ended');
  refused(await a.call('POST', `/api/calls/${call.id}/signal`, { type: 'signal', data: offer }), 409);
  assert.deepEqual(names(eventsA.events), ['call_ringing', 'call_answered', 'call_ended']);
});

test('call: signals sent over the realtime socket go between the two parties only, under the sender\'s own id', async () => {
  const { a, b, conv } = await pair(users, 'csX');
  const c = await users.user('csC');
  const call = okData(await a.call('POST', '/api/calls/initiate', { conversationId: conv.id, callType: 'video' }), 201).call;
  const topic = `call-signaling:${call.id}`;
  const join = (user) => {
    const ch = user.client.channel(topic, { config: { broadcast: { ack: true, self: false } } });
    const events = [];
    ch.on('broadcast', { event: '*' }, (m) => events.push(m));
    return subscribe(ch).then(() => ({ ch, events }));
  };
  // The callee joins while the call still rings, as its window does.
  const [sigA, sigB] = await Promise.all([join(a), join(b)]);
  const send = (ch, payload, event = 'signal') => ch.send({ type: 'broadcast', event, payload });
  const offer = { type: 'offer', sdp: 'v=0\r\n' };

  // A claimed sender is replaced by the real one; an unaddressed signal goes to the other party. While the
  // call rings only the caller signals: the callee's first signal always follows its answer.
  assert.equal(await send(sigA.ch, { fromUserId: c.id, targetUserId: b.id, data: offer }), 'ok');
  assert.equal(await send(sigB.ch, { data: { type: 'ready' } }), 'error');
  okData(await b.call('POST', `/api/calls/${call.id}/answer`, {}));
  assert.equal(await send(sigB.ch, { data: { type: 'ready' } }), 'ok');
  await waitFor(() => sigB.events.length === 1 && sigA.events.length === 1, { what: 'both signals' });
  assert.deepEqual(sigB.events[0].payload, { fromUserId: a.id, targetUserId: b.id, data: offer });
  assert.deepEqual(sigA.events[0].payload, { fromUserId: b.id, targetUserId: a.id, data: { type: 'ready' } });

  // What a party may not send on the call's channel, as the signal request refuses it.
  const huge = { type: 'candidate', candidate: 'x'.repeat(300 * 1024) };
  for (const [what, payload, event] of [
    ['to a third user', { targetUserId: c.id, data: offer }],
    ['without data', { targetUserId: b.id }],
    ['another event', { targetUserId: b.id, data: offer }, 'call_ended'],
    ['a target that is no text', { targetUserId: 7, data: offer }],
    ['more than a signal request may carry', { targetUserId: b.id, data: huge }],
  ])
    assert.equal(await send(sigA.ch, payload, event), 'error', what);

  // A third user cannot join the channel, nor send on it without joining, over the socket or over HTTP.
  await assert.rejects(join(c), /CHANNEL_ERROR/);
  const raw = new WebSocket(`${server.hostedUrl.replace('http', 'ws')}/realtime/v1/websocket?apikey=${ANON_KEY}&vsn=1.0.0`);
  const frames = [];
  raw.on('message', (d) => frames.push(JSON.parse(d.toString())));
  await new Promise((resolve, reject) => { raw.once('open', resolve); raw.once('error', reject); });
  raw.send(JSON.stringify({ topic: `realtime:${topic}`, event: 'broadcast', ref: '1', payload: { type: 'broadcast', event: 'signal', payload: { targetUserId: a.id, data: offer } } }));
  const unmatched = await waitFor(() => frames.find((f) => f.ref === '1'), { what: 'the refusal' });
  assert.equal(unmatched.payload.status, 'error');
  raw.close();
  const http = (user, payload) =>
    fetch(`${server.hostedUrl}/realtime/v1/api/broadcast`, {
      method: 'POST',
      headers: { apikey: ANON_KEY, Authorization: `Bearer ${user.token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ messages: [{ topic, event: 'signal', payload, private: false }] }),
    });
  assert.equal((await http(c, { targetUserId: a.id, data: offer })).status, 403);
  assert.equal((await http(a, { targetUserId: c.id, data: offer })).status, 403);
  // The parties' own broadcasts over HTTP get the same rewriting.
  assert.equal((await http(a, { fromUserId: c.id, data: offer })).status, 202);
  await waitFor(() => sigB.events.length === 2, { what: 'the HTTP signal' });
  assert.deepEqual(sigB.events[1].payload, { fromUserId: a.id, targetUserId: b.id, data: offer });

  // Once the call is over its channel carries nothing more.
  okData(await a.call('POST', `/api/calls/${call.id}/end`, {}));
  assert.equal(await send(sigA.ch, { targetUserId: b.id, data: offer }), 'error');
  await sleep(200);
  assert.equal(sigB.events.length, 2, 'only the accepted signals reached the callee');
  // (A broadcast over HTTP comes back to its sender too, as the signal request's does.)
  assert.deepEqual(sigA.events.filter((e) => e.payload.fromUserId !== a.id).length, 1, 'only the accepted signal reached the caller');
});

test('call: decline and cancel', async () => {
  const { a, b, conv } = await pair(users, 'cdX');
  const eventsA = await broadcasts(a, `call-events:${a.id}`);
  const c1 = okData(await a.call('POST', '/api/calls/initiate', { conversationId: conv.id, callType: 'voice' })).call;
  refused(await a.call('POST', `/api/calls/${c1.id}/decline`, {}), 403);
  assert.equal(okData(await b.call('POST', `/api/calls/${c1.id}/decline`, {})).call.status, 'declined');
  const dec = await waitFor(() => eventsA.events.find((e) => e.event === 'call_declined'));
  assert.equal(dec.payload.declinedBy, b.id);
  const c2 = okData(await a.call('POST', '/api/calls/initiate', { conversationId: conv.id, callType: 'voice' })).call;
  assert.equal(okData(await a.call('POST', `/api/calls/${c2.id}/end`, {})).call.status, 'missed');
  await waitFor(() => eventsA.events.filter((e) => e.event === 'call_ended').length === 1);
  const page = okData(await a.call('GET', `/api/conversations/${conv.id}/messages`)).messages;
  assert.deepEqual(page.map((m) => m.metadata.status), ['missed', 'declined']);
});

test('call: blocking the other party ends a call in progress as call_failed', async () => {
  const a = await users.user('cfA');
  const b = await users.user('cfB');
  const { bRel } = await befriend(a, b);
  const conv = await conversationOf(a, b);
  const eventsA = await broadcasts(a, `call-events:${a.id}`);
  const call = okData(await a.call('POST', '/api/calls/initiate', { conversationId: conv.id, callType: 'voice' })).call;
  okData(await b.call('POST', `/api/calls/${call.id}/answer`, {}));
  okData(await b.call('POST', `/api/contacts/${bRel.id}/block`, {}));
  const failed = await waitFor(() => eventsA.events.find((e) => e.event === 'call_failed'), { what: 'call_failed' });
  assert.equal(failed.payload.conversationId, conv.id);
  const page = okData(await a.call('GET', `/api/conversations/${conv.id}/messages`)).messages;
  assert.equal(page[0].metadata.status, 'failed');
  refused(await a.call('POST', '/api/calls/initiate', { conversationId: conv.id, callType: 'voice' }), 403, 'This conversation is blocked');
});

test('call: a party whose last realtime connection drops leaves its call failed', async () => {
  const { a, b, conv } = await pair(users, 'cgX');
  const eventsA = await broadcasts(a, `call-events:${a.id}`);
  const eventsB = await broadcasts(b, `call-events:${b.id}`);
  const call = okData(await a.call('POST', '/api/calls/initiate', { conversationId: conv.id, callType: 'video' })).call;
  okData(await b.call('POST', `/api/calls/${call.id}/answer`, {}));
  await waitFor(() => eventsB.events.find((e) => e.event === 'call_answered'), { what: 'call_answered' });
  b.client.realtime.disconnect();
  const failed = await waitFor(() => eventsA.events.find((e) => e.event === 'call_failed'), { what: 'call_failed' });
  assert.equal(failed.payload.callId, call.id);
  const page = okData(await a.call('GET', `/api/conversations/${conv.id}/messages`)).messages;
  assert.equal(page[0].metadata.status, 'failed');
  // Nobody stays busy: a new call can ring.
  const next = okData(await a.call('POST', '/api/calls/initiate', { conversationId: conv.id, callType: 'voice' }), 201).call;
  assert.equal(okData(await a.call('POST', `/api/calls/${next.id}/end`, {})).call.status, 'missed');
});

test('call: an answered call whose media never connected ends as failed, for either party', async () => {
  const { a, b, conv } = await pair(users, 'chX');
  const c = await users.user('chC');
  const eventsA = await broadcasts(a, `call-events:${a.id}`);
  const eventsB = await broadcasts(b, `call-events:${b.id}`);
  const ringing = okData(await a.call('POST', '/api/calls/initiate', { conversationId: conv.id, callType: 'video' })).call;
  // Only an answered call can fail so; a ringing one is cancelled or declined.
  refused(await a.call('POST', `/api/calls/${ringing.id}/fail`, {}), 409, 'Call is not in progress');
  okData(await b.call('POST', `/api/calls/${ringing.id}/answer`, {}));
  refused(await c.call('POST', `/api/calls/${ringing.id}/fail`, {}), 403);
  const failed = okData(await b.call('POST', `/api/calls/${ringing.id}/fail`, {})).call;
  assert.equal(failed.status, 'failed');
  assert.equal(failed.durationSeconds, null);
  for (const events of [eventsA, eventsB]) {
    const e = await waitFor(() => events.events.find((x) => x.event === 'call_failed'), { what: 'call_failed' });
    assert.deepEqual([e.payload.callId, e.payload.conversationId], [ringing.id, conv.id]);
  }
  refused(await a.call('POST', `/api/calls/${ringing.id}/fail`, {}), 409, 'Call is not in progress');
  refused(await a.call('POST', `/api/calls/${ringing.id}/end`, {}), 409, 'Call has already ended');
  const page = okData(await a.call('GET', `/api/conversations/${conv.id}/messages`)).messages;
  assert.equal(page[0].metadata.status, 'failed');
  assert.equal(page[0].metadata.durationSeconds, undefined);
  // Nobody stays busy.
  const next = okData(await a.call('POST', '/api/calls/initiate', { conversationId: conv.id, callType: 'voice' }), 201).call;
  assert.equal(okData(await a.call('POST', `/api/calls/${next.id}/end`, {})).call.status, 'missed');
});

test('call: ringing times out as call_missed', async () => {
  const { a, b, conv } = await pair(quickUsers, 'ctX');
  const eventsB = await broadcasts(b, `call-events:${b.id}`);
  const call = okData(await a.call('POST', '/api/calls/initiate', { conversationId: conv.id, callType: 'voice' })).call;
  const missed = await waitFor(() => eventsB.events.find((e) => e.event === 'call_missed'), { what: 'call_missed', timeout: 8000 });
  assert.equal(missed.payload.conversationId, conv.id);
  refused(await b.call('POST', `/api/calls/${call.id}/answer`, {}), 409, 'Call is not ringing');
  const page = okData(await a.call('GET', `/api/conversations/${conv.id}/messages`)).messages;
  assert.equal(page[0].metadata.status, 'missed');
});

test('file transfer: offer, receiver-only accept, sender-only upload, download, feeds', async () => {
  const { a, b, conv } = await pair(users, 'ftX');
  const c = await users.user('ftC');
  const bytes = Buffer.from('Hello, file!\n'.repeat(1000));
  const offer = { conversationId: conv.id, receiverId: b.id, filename: 'notes été.txt', fileSize: bytes.length, mimeType: 'text/plain' };

  const badOffers = [
    [{ ...offer, fileSize: 0 }, 'File is empty'],
    [{ ...offer, fileSize: 104857601 }, 'File size exceeds maximum allowed size of 100.00 MB'],
    [{ ...offer, filename: '../etc/passwd' }, 'filename is not a valid file name'],
    [{ ...offer, fileSize: '12' }, 'fileSize must be a whole number'],
    [{ ...offer, receiverId: c.id }, 'receiverId is not a participant of this conversation'],
  ];
  for (const [body, error] of badOffers) refused(await a.call('POST', '/api/files/initiate', body), 400, error);
  refused(await c.call('POST', '/api/files/initiate', offer), 403);
  assert.deepEqual(okData(await a.call('GET', `/api/files/conversation/${conv.id}/transfers`)).transferRequests, []);

  // A receiver following the conversation's messages and transfers gets an offer's row before its message's.
  const offered = await changeFeed(b, `offers-${conv.id}`, [
    { event: 'INSERT', table: 'messages', filter: `conversation_id=eq.${conv.id}` },
    { event: '*', table: 'file_transfer_requests', filter: `conversation_id=eq.${conv.id}` },
  ]);
  const started = okData(await a.call('POST', '/api/files/initiate', offer), 201);
  const t = started.transferRequest;
  await waitFor(() => offered.events.length >= 2, { what: "the offer's two rows" });
  assert.deepEqual(offered.events.map((e) => [e.table, e.new.id]), [['file_transfer_requests', t.id], ['messages', started.message.id]]);
  assert.equal(offered.events[0].new.message_id, started.message.id);
  assert.equal(t.status, 'pending');
  assert.equal(started.message.messageType, 'file');
  assert.deepEqual(started.message.metadata, { fileTransferRequest: { filename: offer.filename, size: bytes.length, mimeType: 'text/plain' } });
  assert.equal(okData(await b.call('GET', `/api/files/message/${started.message.id}/transfer`)).transferRequest.id, t.id);
  refused(await c.call('GET', `/api/files/message/${started.message.id}/transfer`), 403);

  const feedA = await changeFeed(a, `file-transfer-${t.id}`, { event: '*', table: 'file_transfer_requests', filter: `id=eq.${t.id}` });
  const feedB = await changeFeed(b, `file-transfer-${t.id}`, { event: '*', table: 'file_transfer_requests', filter: `id=eq.${t.id}` });
  const spy = await changeFeed(c, 'spy', { event: '*', table: 'file_transfer_requests' });

  const file = { bytes, type: 'text/plain', filename: offer.filename };
  refused(await upload(server, a.token, '/api/files/upload', [['transfer_id', t.id], ['file', file]]), 409,
    'File transfer has not been accepted');
  refused(await a.call('POST', `/api/files/transfer/${t.id}/accept`, {}), 403, 'Only the receiver can accept this file transfer');
  okData(await b.call('POST', `/api/files/transfer/${t.id}/accept`, {}));
  refused(await b.call('POST', `/api/files/transfer/${t.id}/accept`, {}), 409);
  for (const f of [feedA, feedB]) {
    const ev = await waitFor(() => f.events.find((e) => e.eventType === 'UPDATE' && e.new.status === 'accepted'), { what: 'accepted' });
    assert.equal(ev.old.status, 'pending');
  }

  // The receiver cannot upload; a size that differs from the offer is refused; nothing is completed.
  refused(await upload(server, b.token, '/api/files/upload', [['transfer_id', t.id], ['file', file]]), 403,
    'Only the sender can upload this file');
  refused(await upload(server, a.token, '/api/files/upload', [['transfer_id', t.id], ['file', { ...file, bytes: bytes.subarray(1) }]]), 400);
  refused(await upload(server, a.token, '/api/files/upload', [['file', file]]), 400, 'transfer_id is required');
  refused(await b.call('GET', `/api/files/transfer/${t.id}/download`), 404);

  const up = okData(await upload(server, a.token, '/api/files/upload', [['transfer_id', t.id], ['file', file]]));
  assert.equal(up.transferRequest.status, 'completed');
  await waitFor(() => feedB.events.find((e) => e.new?.status === 'completed'), { what: 'completed' });

  const dl = await api(server, 'GET', `/api/files/transfer/${t.id}/download`, { token: b.token });
  assert.equal(dl.status, 200);
  assert.equal(dl.text, bytes.toString());
  assert.equal(dl.headers.get('content-type'), 'text/plain');
  assert.match(dl.headers.get('content-disposition'), /filename\*=UTF-8''notes%20%C3%A9t%C3%A9\.txt/);
  refused(await c.call('GET', `/api/files/transfer/${t.id}/download`), 403);
  refused(await a.call('POST', `/api/files/transfer/${t.id}/cancel`, {}), 409);
  await sleep(100);
  assert.deepEqual(spy.events, [], 'a third user never sees the transfer rows');
});

test('file transfer: a download ticket is the receiver\'s, good for one download of its transfer', async () => {
  const { a, b, conv } = await pair(users, 'ftT');
  const c = await users.user('ftTC');
  const bytes = Buffer.from('ticket bytes\n'.repeat(500));
  const offer = async () => {
    const t = okData(await a.call('POST', '/api/files/initiate', {
      conversationId: conv.id, receiverId: b.id, filename: 'ticket.txt', fileSize: bytes.length, mimeType: 'text/plain',
    }), 201).transferRequest;
    okData(await b.call('POST', `/api/files/transfer/${t.id}/accept`, {}));
    return t;
  };
  const ticketPath = (id) => `/api/files/transfer/${id}/download-ticket`;
  const t = await offer();
  refused(await b.call('POST', ticketPath(t.id), {}), 404, 'The file has not been uploaded');
  okData(await upload(server, a.token, '/api/files/upload', [['transfer_id', t.id], ['file', { bytes, type: 'text/plain', filename: 'ticket.txt' }]]));
  const other = await offer();

  // Only the receiver gets one: not the sender, not a third user, not without signing in.
  refused(await a.call('POST', ticketPath(t.id), {}), 403, 'Only the receiver can open this file');
  refused(await c.call('POST', ticketPath(t.id), {}), 403);
  refused(await api(server, 'POST', ticketPath(t.id), { body: {} }), 401);
  refused(await b.call('POST', ticketPath('no-such-transfer'), {}), 404);

  const issued = okData(await b.call('POST', ticketPath(t.id), {}));
  assert.match(issued.ticket, /^[A-Za-z0-9_-]{43}$/);
  assert.equal(issued.expiresIn, 60);
  const byTicket = (id, ticket) => api(server, 'GET', `/api/files/transfer/${id}/download?ticket=${encodeURIComponent(ticket)}`);

  // The link carries no token: the ticket alone lets it through, once.
  const dl = await byTicket(t.id, issued.ticket);
  assert.equal(dl.status, 200);
  assert.equal(dl.text, bytes.toString());
  assert.match(dl.headers.get('content-disposition'), /^attachment; filename="ticket.txt"/);
  const invalid = 'The download ticket is not valid (used, expired or for another file)';
  refused(await byTicket(t.id, issued.ticket), 401, invalid);

  // A ticket names its transfer: presented for another one it downloads nothing and is used up.
  const misused = okData(await b.call('POST', ticketPath(t.id), {})).ticket;
  refused(await byTicket(other.id, misused), 401, invalid);
  refused(await byTicket(t.id, misused), 401, invalid);
  for (const forged of ['', 'x', issued.ticket.slice(1), `${issued.ticket}A`]) refused(await byTicket(t.id, forged), 401, invalid);
  // A ticket does not stand in for the bearer token of any other route.
  const spare = okData(await b.call('POST', ticketPath(t.id), {})).ticket;
  refused(await api(server, 'GET', `/api/files/message/${t.messageId}/transfer?ticket=${spare}`), 401);
  assert.equal((await byTicket(t.id, spare)).status, 200);

  assert.ok(!server.stderr.includes(issued.ticket) && !server.stderr.includes(spare), 'tickets are never logged');
});

// One request over a raw socket that says `Expect: 100-continue` and holds its body back until the server
// answers: resolves with what came before the body was sent and the final reply's status line.
function expectContinue(server, path, token, type, body, announced = body.length) {
  const u = new URL(server.apiUrl);
  return new Promise((resolve, reject) => {
    const s = net.connect({ host: u.hostname, port: Number(u.port) }, () => {
      s.write(`POST ${path} HTTP/1.1\r\nHost: ${u.host}\r\nAuthorization: Bearer ${token}\r\nContent-Type: ${type}\r\n` +
        `Content-Length: ${announced}\r\nExpect: 100-continue\r\n\r\n`);
    });
    let text = '';
    let first = null;
    s.on('data', (d) => {
      text += d.toString('latin1');
      if (first === null && text.includes('\r\n\r\n')) {
        first = text.slice(0, text.indexOf('\r\n\r\n') + 4);
        text = text.slice(first.length);
        if (first.startsWith('HTTP/1.1 100 ')) s.write(body);
        else s.destroy();
      }
      const final = first?.startsWith('HTTP/1.1 100 ') ? text : first;
      if (final && /\r\n\r\n/.test(final)) {
        s.destroy();
        resolve({ first, status: Number(final.slice(9, 12)) });
      }
    });
    s.on('error', reject);
    s.on('close', () => resolve({ first, status: 0 }));
  });
}

test('uploads: a client that waits for "100 Continue" gets it once the head passed its checks', async () => {
  const { a, b, conv } = await pair(users, 'fcX');
  const bytes = Buffer.alloc(300000, 7);
  const t = okData(await a.call('POST', '/api/files/initiate',
    { conversationId: conv.id, receiverId: b.id, filename: 'c.bin', fileSize: bytes.length, mimeType: '' })).transferRequest;
  okData(await b.call('POST', `/api/files/transfer/${t.id}/accept`, {}));
  const boundary = 'bNd7x';
  const form = Buffer.concat([
    Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="transfer_id"\r\n\r\n${t.id}\r\n--${boundary}\r\n` +
      'Content-Disposition: form-data; name="file"; filename="c.bin"\r\nContent-Type: application/octet-stream\r\n\r\n'),
    bytes, Buffer.from(`\r\n--${boundary}--\r\n`)]);
  const json = Buffer.from(JSON.stringify({ conversationId: conv.id, content: 'after 100 Continue' }));
  const cases = [
    // [what, path, type, body, announced length, first reply, final status]
    ['a file body', '/api/files/upload', `multipart/form-data; boundary=${boundary}`, form, form.length, 100, 200],
    ['a JSON body', '/api/messages', 'application/json', json, json.length, 100, 201],
    ['a body over the limit', '/api/files/upload', `multipart/form-data; boundary=${boundary}`, form, 200 * 1024 * 1024, 413, 413],
  ];
  for (const [what, path, type, body, announced, first, status] of cases) {
    const got = await expectContinue(server, path, a.token, type, body, announced);
    assert.equal(Number(got.first?.slice(9, 12)), first, what);
    assert.equal(got.status, status, what);
  }
  const dl = await api(server, 'GET', `/api/files/transfer/${t.id}/download`, { token: b.token });
  assert.equal(dl.status, 200);
  assert.equal(dl.text, bytes.toString('latin1'), 'the body sent after "100 Continue" was stored whole');
});

test('file transfer: decline, cancel by either party, and expiry', async () => {
  const { a, b, conv } = await pair(users, 'fdX');
  const offer = { conversationId: conv.id, receiverId: b.id, filename: 'a.bin', fileSize: 10, mimeType: '' };
  const t1 = okData(await a.call('POST', '/api/files/initiate', offer)).transferRequest;
  assert.equal(t1.mimeType, 'application/octet-stream');
  refused(await a.call('POST', `/api/files/transfer/${t1.id}/decline`, {}), 403);
  assert.equal(okData(await b.call('POST', `/api/files/transfer/${t1.id}/decline`, {})).transferRequest.status, 'declined');
  const t2 = okData(await a.call('POST', '/api/files/initiate', offer)).transferRequest;
  assert.equal(okData(await b.call('POST', `/api/files/transfer/${t2.id}/cancel`, {})).transferRequest.status, 'cancelled');
  const t3 = okData(await a.call('POST', '/api/files/initiate', offer)).transferRequest;
  okData(await b.call('POST', `/api/files/transfer/${t3.id}/accept`, {}));
  assert.equal(okData(await a.call('POST', `/api/files/transfer/${t3.id}/cancel`, {})).transferRequest.status, 'cancelled');
  const list = okData(await a.call('GET', `/api/files/conversation/${conv.id}/transfers`)).transferRequests;
  assert.deepEqual(list.map((x) => x.status), ['declined', 'cancelled', 'cancelled']);

  const q = await pair(quickUsers, 'feX');
  const t = okData(await q.a.call('POST', '/api/files/initiate', { ...offer, conversationId: q.conv.id, receiverId: q.b.id })).transferRequest;
  const feed = await changeFeed(q.b, `file-transfer-${t.id}`, { event: 'UPDATE', table: 'file_transfer_requests', filter: `id=eq.${t.id}` });
  await waitFor(() => feed.events.find((e) => e.new.status === 'expired'), { what: 'expired', timeout: 8000 });
  refused(await q.b.call('POST', `/api/files/transfer/${t.id}/accept`, {}), 409);
});

test('file transfer: an accepted transfer fails once its sender has had no realtime connection for the bound', async () => {
  const gone = await pair(quickUsers, 'fsX');
  const here = await pair(quickUsers, 'fsY');
  const accepted = async ({ a, b, conv }) => {
    const t = okData(await a.call('POST', '/api/files/initiate', { conversationId: conv.id, receiverId: b.id, filename: 'a.bin', fileSize: 10, mimeType: '' })).transferRequest;
    okData(await b.call('POST', `/api/files/transfer/${t.id}/accept`, {}));
    return t;
  };
  // Both senders' programs are running (each has a joined channel), and both transfers are accepted.
  const watch = (user, t) => changeFeed(user, `file-transfer-${t.id}`, { event: 'UPDATE', table: 'file_transfer_requests', filter: `id=eq.${t.id}` });
  const waiting = await accepted(here);
  await watch(here.a, waiting);
  const stalled = await accepted(gone);
  await watch(gone.a, stalled);
  const feed = await watch(gone.b, stalled);
  gone.a.client.realtime.disconnect();
  const failed = await waitFor(() => feed.events.find((e) => e.new.status === 'failed'), { what: 'failed', timeout: 8000 });
  assert.equal(failed.new.id, stalled.id);
  refused(await gone.a.call('POST', `/api/files/transfer/${stalled.id}/cancel`, {}), 409);
  // Accepted before the other one failed, its sender still there: it still waits for the bytes.
  const list = okData(await here.a.call('GET', `/api/files/conversation/${here.conv.id}/transfers`)).transferRequests;
  assert.deepEqual(list.map((x) => x.status), ['accepted']);
});
