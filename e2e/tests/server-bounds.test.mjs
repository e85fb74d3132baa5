// A hostile contact or client against a running velmor-server, where the server must hold a bound: realtime
// sockets that never read, handwriting far larger than the pad makes, floods of large messages.
import { test, after } from 'node:test';
import { execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { readdirSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import Crc from 'pngjs/lib/crc.js';
import { startServer } from '../lib/server-harness.mjs';
import {
  makeUsers, okData, refused, refusedFor, befriend, conversationOf, rawRealtime, joinMessageFeeds, messagesReceived, handwriting,
  rawHttp, waitFor, upload, wav, PNG_1x1,
} from '../lib/server-resources.mjs';

const servers = [];
after(async () => { for (const s of servers) await s.stop(); });

async function serverWith(args) {
  const server = await startServer({ args });
  servers.push(server);
  const users = makeUsers(() => server);
  const a = await users.user('bndA', { realtime: false });
  const b = await users.user('bndB', { realtime: false });
  await befriend(a, b);
  return { server, a, b, conv: await conversationOf(a, b) };
}

const LARGEST_HANDWRITING = 512 * 1024;
const picture = (conv, bytes) =>
  ({ conversationId: conv.id, content: 'Handwriting', messageType: 'image', metadata: { imageData: handwriting(bytes) } });

// Three sockets of b join what b's windows join and then never read; a fourth reads. a sends the largest
// handwriting pictures. Each bound (one connection's bytes, the bytes of all connections) drops the stalled
// sockets, closing them so that a client would reconnect, while the reader gets every message.
test('realtime sockets that never read are dropped by their own bound and by the bound over all connections', async () => {
  const cases = [
    { name: "one connection's bytes", args: ['--ws-queue-bytes', '1M', '--ws-queue-total', '0'], why: "the connection's queue is full" },
    { name: 'the bytes of all connections', args: ['--ws-queue-bytes', '1G', '--ws-queue-total', '4M'],
      why: 'over the bytes queued on all connections' },
  ];
  const MESSAGES = 40;
  for (const c of cases) {
    const { server, a, b, conv } = await serverWith([...c.args, '--limit-messages', 'off', '--limit-message-bytes', 'off']);
    const reader = await rawRealtime(server);
    await joinMessageFeeds(reader, b, conv.id);
    const stalled = [];
    for (let i = 0; i < 3; i += 1) {
      const s = await rawRealtime(server);
      await joinMessageFeeds(s, b, conv.id);
      s.pause();
      stalled.push(s);
    }
    const body = picture(conv, LARGEST_HANDWRITING);
    for (let i = 0; i < MESSAGES; i += 1) okData(await a.call('POST', '/api/messages', body), 201);
    await waitFor(() => messagesReceived(reader) === MESSAGES, { timeout: 60000, what: `${c.name}: the reader gets every message` });
    // A queue is looked at when a frame comes for it: a short text now and then, until every stalled socket
    // has gone (one whose buffers took most of the flood goes once it has taken nothing for 2 s).
    const drops = () => server.stderr.split(`bytes queued (${c.why})`).slice(1);
    await waitFor(async () => {
      okData(await a.call('POST', '/api/messages', { conversationId: conv.id, content: 'anyone there?' }), 201);
      return drops().length >= stalled.length;
    }, { timeout: 20000, interval: 200, what: `${c.name}: the stalled sockets dropped` });
    for (const s of stalled) {
      s.resume();
      await waitFor(() => s.ws.readyState === s.ws.CLOSED, { timeout: 10000, what: `${c.name}: a dropped socket ends` });
      assert.ok(messagesReceived(s) < MESSAGES, `${c.name}: a stalled socket got only what its buffers held`);
    }
    assert.equal((await reader.push('phoenix', 'heartbeat', {})).payload.status, 'ok', `${c.name}: the reader stays`);
    reader.close();
  }
});

test('handwriting over 512 KiB is refused with 413 before anything is stored', async () => {
  const { a, b, conv } = await serverWith([]);
  const tooLarge = 'Handwriting image is too large (at most 512 KiB)';
  const cases = [
    { bytes: 3 * 1024, status: 201 },  // what the pad makes
    { bytes: LARGEST_HANDWRITING, status: 201 },
    { bytes: LARGEST_HANDWRITING + 1, status: 413, error: tooLarge },
    { bytes: 700 * 1024, status: 413, error: tooLarge },
    { bytes: 8 * 1024 * 1024, status: 413, error: 'Request body too large (limit 1048576 bytes)' },  // the attack
  ];
  for (const c of cases) {
    const res = await a.call('POST', '/api/messages', picture(conv, c.bytes));
    if (c.status === 201) okData(res, 201);
    else refused(res, c.status, c.error);
  }
  const history = okData(await b.call('GET', `/api/conversations/${conv.id}/messages`)).messages;
  assert.deepEqual(history.map((m) => m.metadata.imageData.length),
    [LARGEST_HANDWRITING, 3 * 1024].map((n) => handwriting(n).length), 'only the two within the limit are stored');
});

// A picture of a few KiB may declare millions of pixels, which every receiver's decoder would try to hold.
// `head` rewrites the IHDR fields of the pad's picture (its CRC made right again unless `crc` is given).
function pngClaiming(head, crc) {
  const png = Buffer.from(handwriting(3 * 1024).split(',')[1], 'base64');
  const fields = { width: [16, 4], height: [20, 4], depth: [24, 1], colour: [25, 1], interlace: [28, 1] };
  for (const [name, value] of Object.entries(head)) png.writeUIntBE(value, ...fields[name]);
  png.writeUInt32BE(crc ?? Crc.crc32(png.subarray(12, 29)) >>> 0, 29);
  return png;
}
const claiming = (head, crc) => `data:image/png;base64,${pngClaiming(head, crc).toString('base64')}`;

test('handwriting that declares more pixels than a generous pad, or has no well-formed PNG head, is refused', async () => {
  const { a, b, conv } = await serverWith([]);
  const tooLarge = 'Handwriting image is too large (at most 4096 pixels on a side and 4194304 pixels)';
  const notPng = 'metadata.imageData must be a PNG data URL';
  const signatureThenNoise = `data:image/png;base64,${Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), randomBytes(3000)]).toString('base64')}`;
  const cases = [
    { what: 'a maximised pad on a wide screen', imageData: claiming({ width: 3840, height: 45 }), status: 201 },
    { what: 'the most pixels', imageData: claiming({ width: 4096, height: 1024 }), status: 201 },
    { what: 'too wide', imageData: claiming({ width: 4097, height: 45 }), status: 413, error: tooLarge },
    { what: 'too high', imageData: claiming({ width: 45, height: 4097 }), status: 413, error: tooLarge },
    { what: 'one row over the pixels', imageData: claiming({ width: 4096, height: 1025 }), status: 413, error: tooLarge },
    { what: 'the bomb', imageData: claiming({ width: 100000, height: 100000 }), status: 413, error: tooLarge },
    { what: 'the largest size a PNG may declare', imageData: claiming({ width: 0x7fffffff, height: 0x7fffffff }), status: 413, error: tooLarge },
    { what: 'a wrong CRC', imageData: claiming({}, 0x12345678), status: 400, error: notPng },
    { what: 'width 0', imageData: claiming({ width: 0 }), status: 400, error: notPng },
    { what: 'a bit depth RGBA does not have', imageData: claiming({ depth: 3 }), status: 400, error: notPng },
    { what: 'an unknown interlace method', imageData: claiming({ interlace: 2 }), status: 400, error: notPng },
    { what: 'noise after the signature', imageData: signatureThenNoise, status: 400, error: notPng },
    { what: 'the signature alone', imageData: 'data:image/png;base64,iVBORw0KGgo=', status: 400, error: notPng },
  ];
  const stored = [];
  for (const c of cases) {
    const res = await a.call('POST', '/api/messages',
      { conversationId: conv.id, content: 'Handwriting', messageType: 'image', metadata: { imageData: c.imageData } });
    if (c.status === 201) stored.push(okData(res, 201).message.id);
    else refused(res, c.status, c.error);
  }
  const history = okData(await b.call('GET', `/api/conversations/${conv.id}/messages`)).messages;
  assert.deepEqual(history.map((m) => m.id).reverse(), stored, 'only the pictures within the bounds are stored');
});

// The default limits: a flood of the largest pictures meets the byte budget long before the message count,
// while a short text still goes.
test('the message limits count bytes: a flood of large pictures gets 429 with Retry-After, small texts still go', async () => {
  const { a, b, conv } = await serverWith([]);
  const body = picture(conv, LARGEST_HANDWRITING);
  const started = Date.now();
  const replies = [];
  for (let i = 0; i < 30; i += 1) replies.push(await a.call('POST', '/api/messages', body));
  const seconds = (Date.now() - started) / 1000;
  const passed = replies.filter((r) => r.status === 201).length;
  const size = JSON.stringify(body).length;
  const budget = Math.floor((4 << 20) / size) + Math.ceil((seconds * 512 * 1024) / size) + 1;
  assert.ok(passed >= Math.floor((4 << 20) / size), `the burst of the byte budget passes (${passed})`);
  assert.ok(passed <= budget, `${passed} pictures passed in ${seconds} s, at most ${budget}`);
  for (const r of replies.filter((x) => x.status !== 201)) refusedFor(r, 'Too much message data');
  okData(await a.call('POST', '/api/messages', { conversationId: conv.id, content: 'still here' }), 201);
  const history = okData(await b.call('GET', `/api/conversations/${conv.id}/messages?limit=100`)).messages;
  assert.equal(history.length, passed + 1, 'only what passed is stored');
});

// A socket that sends `text` a byte a second (a request head that never ends in time).
function trickle(url, text) {
  const { hostname, port } = new URL(url);
  const sock = net.connect(Number(port), hostname);
  const state = { sock, sent: 0, closedAt: null };
  sock.on('error', () => {});
  sock.on('data', () => {});
  sock.on('close', () => { state.closedAt = Date.now(); clearInterval(timer); });
  const timer = setInterval(() => {
    if (state.sent < text.length && !sock.destroyed) sock.write(text[state.sent++]);
  }, 1000);
  sock.once('connect', () => { sock.write(text[state.sent++]); state.firstByteAt = Date.now(); });
  return state;
}

function idle(url) {
  const { hostname, port } = new URL(url);
  const sock = net.connect(Number(port), hostname);
  const state = { sock, sent: Infinity, closedAt: null };
  sock.on('error', () => {});
  sock.on('close', () => { state.closedAt = Date.now(); });
  return state;
}

const SLOW_HEAD = 'GET /api/bots HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: a byte a second\r\n\r\n';

// Twice as many hostile sockets as the server takes at once, then new clients, each on a connection of its
// own: every one is served, as the hostile sockets make room.
test('idle connections and slow request heads make room for new clients at the connection limit', async () => {
  const CAP = 16;
  const cases = [
    { name: 'sockets that send nothing', open: (url) => idle(url) },
    { name: 'request heads sent a byte a second', open: (url) => trickle(url, SLOW_HEAD) },
  ];
  for (const c of cases) {
    const server = await startServer({ args: ['--max-connections', String(CAP)] });
    servers.push(server);
    const hostile = Array.from({ length: 2 * CAP }, () => c.open(server.apiUrl));
    // Each has begun its head at least a second ago (a younger head is a client at work).
    await waitFor(() => hostile.every((h) => h.sent >= 2 || h.closedAt), { timeout: 10000, what: `${c.name}: under way` });
    const answers = [];
    for (let i = 0; i < 10; i += 1)
      answers.push((await rawHttp(server.apiUrl, 'GET /api/bots HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n')).slice(0, 12));
    assert.deepEqual(answers, Array(10).fill('HTTP/1.1 401'), `${c.name}: every new client is served`);
    await waitFor(() => hostile.filter((h) => h.closedAt).length >= 10, { what: `${c.name}: hostile sockets made room` });
    for (const h of hostile) h.sock.destroy();
  }
});

// Below the limit too: a head that trickles in ends its connection 10 s after its first byte, while a
// connection that sends nothing waits on (idle, up to a minute).
test('a request head must arrive whole within 10 s', async () => {
  const server = await startServer({ args: [] });
  servers.push(server);
  const waiting = idle(server.apiUrl);
  const slow = trickle(server.apiUrl, SLOW_HEAD);
  await waitFor(() => slow.closedAt, { timeout: 20000, interval: 100, what: 'the slow head to end its connection' });
  const lasted = slow.closedAt - slow.firstByteAt;
  assert.ok(lasted >= 9500 && lasted < 15000, `the slow head's connection lasted ${lasted} ms`);
  assert.ok(slow.sent < SLOW_HEAD.length, 'its head never completed');
  assert.equal(waiting.closedAt, null, 'the idle connection is still open');
  waiting.sock.destroy();
  // And a whole head sent at once is answered.
  assert.match(await rawHttp(server.apiUrl, 'GET /api/bots HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n'), /^HTTP\/1\.1 401 /);
});

// What the server keeps for a user counts together against the quota, whatever its kind; past it an upload
// is refused with 507 and nothing of it is kept, while another user still has a whole quota.
test('pictures, voice clips and transferred files of a user together stay within the storage quota', async () => {
  const { server, a, b, conv } = await serverWith(['--storage-quota', '300K']);
  const png = (bytes) => Buffer.concat([PNG_1x1, Buffer.alloc(bytes - PNG_1x1.length)]);
  const picture = (who, bytes) => upload(server, who.token, '/api/users/display-picture',
    [['file', { bytes: png(bytes), filename: 'me.png', type: 'image/png' }]]);
  const clip = (seconds) => upload(server, a.token, '/api/messages/voice-clip', [
    ['conversationId', conv.id], ['duration', String(seconds)], ['file', { bytes: wav(seconds), filename: 'clip.wav', type: 'audio/wav' }],
  ]);
  const file = async (bytes) => {
    const offer = okData(await a.call('POST', '/api/files/initiate', {
      conversationId: conv.id, receiverId: b.id, filename: 'notes.bin', fileSize: bytes, mimeType: 'application/octet-stream',
    }), 201).transferRequest;
    okData(await b.call('POST', `/api/files/transfer/${offer.id}/accept`, {}));
    const res = await upload(server, a.token, '/api/files/upload',
      [['transfer_id', offer.id], ['file', { bytes: Buffer.alloc(bytes, 7), filename: 'notes.bin', type: 'application/octet-stream' }]]);
    return Object.assign(res, { transferId: offer.id });
  };
  const full = 'Storage quota exceeded: 0.0 MB of your 0.3 MB left on the server';
  // 102,400 + 48,044 + 150,000 of 307,200 bytes: all kept; then each kind is refused, however small.
  const cases = [
    { name: 'a picture', send: () => picture(a, 100 * 1024), status: 201 },
    { name: 'a voice clip', send: () => clip(3), status: 201 },
    { name: 'a file', send: () => file(150000), status: 200 },
    { name: 'one more picture', send: () => picture(a, 10 * 1024), status: 507 },
    { name: 'one more voice clip', send: () => clip(1), status: 507 },
    { name: 'one more file', send: () => file(10000), status: 507 },
    { name: "another user's picture", send: () => picture(b, 100 * 1024), status: 201 },
  ];
  const refusedFiles = [];
  for (const c of cases) {
    const res = await c.send();
    if (c.status === 507) refused(res, 507, full);
    else okData(res, c.status);
    if (res.transferId && c.status === 507) refusedFiles.push(res.transferId);
  }
  assert.equal(okData(await a.call('GET', '/api/users/profile-pictures')).pictures.length, 1, 'one picture kept');
  const history = okData(await b.call('GET', `/api/conversations/${conv.id}/messages`)).messages;
  assert.equal(history.filter((m) => m.messageType === 'voice').length, 1, 'one voice clip kept');
  for (const id of refusedFiles)
    assert.equal(okData(await a.call('GET', `/api/files/conversation/${conv.id}/transfers`)).transferRequests
      .find((t) => t.id === id).status, 'accepted', 'a refused file can still be sent once there is room');
  assert.equal(readdirSync(path.join(server.dataDir, 'uploads')).length, 4, 'nothing of a refused upload is on disk');
  // A transferred file counts for the week after its upload, the time its receiver has to take it: once the
  // file is older, its room is free again (pictures and voice clips still count).
  const age = "import sqlite3, sys\ndb = sqlite3.connect(sys.argv[1], timeout=30)\n" +
    "db.execute(\"UPDATE uploads SET created_at = '2026-01-01T00:00:00.000Z' WHERE kind = 'file'\")\ndb.commit()\n";
  execFileSync('python3', ['-c', age, path.join(server.dataDir, 'velmor.db')]);
  okData(await file(100000), 200);
  // 150,444 + 100,000 of 307,200 bytes kept: a picture of 61,440 does not fit.
  refused(await picture(a, 60 * 1024), 507, 'Storage quota exceeded: 0.1 MB of your 0.3 MB left on the server');
});

// A JPEG segment: 0xFF, the marker, a two-byte length that counts itself, the data.
const segment = (marker, data) => Buffer.concat([Buffer.from([0xff, marker, (data.length + 2) >> 8, (data.length + 2) & 255]), data]);
// A baseline grey JPEG whose frame header declares width x height, after `metadata` segments of `exif` bytes
// (a camera's Exif, an editor's XMP): its scan is one block of one grey, whole for a picture of 1x1 (a
// bomb's scan is as short).
function jpeg({ width, height, exif = 16, metadata = 1 }) {
  const oneCode = (tableClass) => Buffer.from([tableClass, 1, ...new Array(15).fill(0), 0]);  // one code of length 1
  return Buffer.concat([
    Buffer.from([0xff, 0xd8]),
    ...new Array(metadata).fill(segment(0xe1, Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), Buffer.alloc(exif, 0x2a)]))),
    segment(0xdb, Buffer.concat([Buffer.from([0]), Buffer.alloc(64, 1)])),
    Buffer.from([0xff, 0xff]),  // fill bytes before a marker
    segment(0xc0, Buffer.from([8, height >> 8, height & 255, width >> 8, width & 255, 1, 1, 0x11, 0])),
    segment(0xc4, oneCode(0x00)),  // DC: a difference of 0
    segment(0xc4, oneCode(0x10)),  // AC: the end of the block
    segment(0xda, Buffer.from([1, 1, 0x00, 0, 63, 0])),
    Buffer.from([0x3f, 0xff, 0xd9]),
  ]);
}

// Every contact's program decodes a display picture, so one that declares more pixels than a large photo is
// refused, whatever its bytes; what the bytes are decides the type, not what the client names.
test('display pictures that declare more pixels than a large photo, or have no readable size, are refused', async () => {
  const { server, a } = await serverWith(['--limit-picture-uploads', 'off']);
  const tooLarge = 'Image is too large (at most 8192 pixels on a side and 33554432 pixels)';
  const badPng = 'The PNG image is damaged: its header cannot be read';
  const badJpeg = 'The JPEG image is damaged: its frame header cannot be read';
  const fine = jpeg({ width: 1, height: 1 });
  const cases = [
    { what: 'a small PNG', bytes: PNG_1x1, type: 'image/png', served: 'image/png' },
    { what: 'a small JPEG', bytes: fine, type: 'image/jpeg', served: 'image/jpeg' },
    { what: 'a 12 megapixel photo after 60 KiB of Exif', bytes: jpeg({ width: 4000, height: 3000, exif: 60 * 1024 }), type: 'image/jpeg', served: 'image/jpeg' },
    { what: 'a frame header after 1.2 MiB of metadata', bytes: jpeg({ width: 4000, height: 3000, exif: 60 * 1024, metadata: 20 }), type: 'image/jpeg', served: 'image/jpeg' },
    { what: 'the most pixels', bytes: jpeg({ width: 8192, height: 4096 }), type: 'image/jpeg', served: 'image/jpeg' },
    { what: 'a JPEG named a PNG', bytes: fine, type: 'image/png', served: 'image/jpeg' },
    { what: 'a PNG named a JPEG', bytes: PNG_1x1, type: 'image/jpeg', served: 'image/png' },
    { what: 'the PNG bomb', bytes: pngClaiming({ width: 30000, height: 30000 }), type: 'image/png', status: 413, error: tooLarge },
    { what: 'the JPEG bomb', bytes: jpeg({ width: 20000, height: 20000 }), type: 'image/jpeg', status: 413, error: tooLarge },
    { what: 'a JPEG bomb named a PNG', bytes: jpeg({ width: 20000, height: 20000 }), type: 'image/png', status: 413, error: tooLarge },
    { what: 'too wide', bytes: pngClaiming({ width: 8193, height: 1 }), type: 'image/png', status: 413, error: tooLarge },
    { what: 'one row over the pixels', bytes: jpeg({ width: 8192, height: 4097 }), type: 'image/jpeg', status: 413, error: tooLarge },
    { what: 'a PNG with a wrong CRC', bytes: pngClaiming({}, 0x12345678), type: 'image/png', status: 400, error: badPng },
    { what: 'a JPEG cut in its Exif', bytes: fine.subarray(0, 12), type: 'image/jpeg', status: 400, error: badJpeg },
    { what: 'a JPEG of no height', bytes: jpeg({ width: 640, height: 0 }), type: 'image/jpeg', status: 400, error: badJpeg },
  ];
  const stored = [];
  for (const c of cases) {
    const res = await upload(server, a.token, '/api/users/display-picture',
      [['file', { bytes: c.bytes, filename: 'me', type: c.type }]]);
    if (c.status) {
      refused(res, c.status, c.error);
      continue;
    }
    const { picture } = okData(res, 201);
    stored.push(picture.id);
    const served = await fetch(picture.pictureUrl);
    assert.equal(served.headers.get('content-type'), c.served, c.what);
    assert.deepEqual(Buffer.from(await served.arrayBuffer()), Buffer.from(c.bytes), c.what);
  }
  const pictures = okData(await a.call('GET', '/api/users/profile-pictures')).pictures;
  assert.deepEqual(pictures.map((p) => p.id).sort(), stored.sort(), 'only the pictures within the bounds are stored');
  assert.equal(readdirSync(path.join(server.dataDir, 'uploads')).length, stored.length, 'nothing of a refused picture is on disk');
});

test('display-picture uploads are limited: a few in a row, then 429 with how long to wait', async () => {
  const { server, a } = await serverWith([]);
  const send = () => upload(server, a.token, '/api/users/display-picture',
    [['file', { bytes: PNG_1x1, filename: 'me.png', type: 'image/png' }]]);
  for (let i = 0; i < 5; i += 1) okData(await send(), 201);
  assert.equal(refusedFor(await send(), 'Too many picture uploads'), 10);
  assert.equal(okData(await a.call('GET', '/api/users/profile-pictures')).pictures.length, 5);
});
