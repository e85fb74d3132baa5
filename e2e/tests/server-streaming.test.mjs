// Large request and response bodies: uploads go to disk as they arrive and downloads are sent from disk,
// so a 100 MiB file never sits in the server's memory; limits, refusals and dropped connections leave no
// stored or temporary file behind.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { startServer } from '../lib/server-harness.mjs';
import {
  makeUsers, okData, refused, befriend, conversationOf, waitFor, sleep, api, wav,
} from '../lib/server-resources.mjs';

const MiB = 1024 * 1024;
const ORIGIN = 'http://localhost:1420';

let server;
let users;
before(async () => {
  server = await startServer();
  users = makeUsers(() => server);
});
after(async () => {
  await users.closeAll();
  await server.stop();
});

const list = (dir) => { try { return readdirSync(dir); } catch { return []; } };
const tmpFiles = (s) => list(path.join(s.dataDir, 'tmp'));
const storedFiles = (s) => list(path.join(s.dataDir, 'uploads'));

// A file of `size` bytes produced piece by piece (never whole in the test either): a random MiB per seed,
// each copy stamped with its index so that misplaced pieces change the hash.
function generatedFile(size, seed) {
  const random = createHash('sha512').update(String(seed)).digest();
  const block = Buffer.alloc(MiB);
  for (let j = 0; j < MiB; j += random.length) random.copy(block, j);
  return {
    size,
    *pieces() {
      for (let off = 0, i = 0; off < size; off += MiB, i += 1) {
        block.writeUInt32LE(i, 0);
        block.writeUInt32LE(i, MiB / 2);
        yield block.subarray(0, Math.min(MiB, size - off));
      }
    },
  };
}
function bufferFile(bytes) {
  return { size: bytes.length, *pieces() { for (let o = 0; o < bytes.length; o += MiB) yield bytes.subarray(o, o + MiB); } };
}

// POSTs a multipart form whose file part is written piece by piece over node:http (with back-pressure).
// `chunked` leaves out Content-Length; `abortAfter` drops the connection after that many file bytes.
// Resolves {status, body, headers} or {aborted: true}.
function streamUpload(s, token, urlPath, fields, file, { filename = 'big.bin', type = 'application/octet-stream',
  chunked = false, abortAfter, headers = {} } = {}) {
  const boundary = `----velmor${randomBytes(8).toString('hex')}`;
  let head = '';
  for (const [name, value] of fields)
    head += `--${boundary}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n${value}\r\n`;
  head += `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${filename}"\r\n` +
    `Content-Type: ${type}\r\n\r\n`;
  const tail = `\r\n--${boundary}--\r\n`;
  const h = { 'Content-Type': `multipart/form-data; boundary=${boundary}`, Authorization: `Bearer ${token}`, ...headers };
  if (!chunked) h['Content-Length'] = Buffer.byteLength(head) + file.size + Buffer.byteLength(tail);
  const url = new URL(s.apiUrl + urlPath);
  return new Promise((resolve, reject) => {
    let answered = false;
    const req = http.request({ host: url.hostname, port: url.port, path: url.pathname, method: 'POST', headers: h,
      agent: false }, (res) => {
      answered = true;
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => {
        let body = null;
        try { body = JSON.parse(text); } catch { body = null; }
        resolve({ status: res.statusCode, body, text, headers: res.headers });
      });
      res.on('error', reject);
    });
    // The server may answer early (413) and close while the rest is still being sent.
    req.on('error', (e) => { if (!answered && abortAfter === undefined) reject(e); });
    const write = (buf) => new Promise((r) => { if (req.write(buf)) r(); else req.once('drain', r); });
    (async () => {
      await write(head);
      let sent = 0;
      for (const piece of file.pieces()) {
        if (answered || req.destroyed) return;
        if (abortAfter !== undefined && sent >= abortAfter) {
          req.destroy();
          resolve({ aborted: true });
          return;
        }
        await write(Buffer.from(piece));
        sent += piece.length;
      }
      req.end(tail);
    })().catch(reject);
  });
}

// GETs a download and hashes it as it arrives; returns {status, sha256, length, headers}.
function streamDownload(s, token, urlPath, headers = {}) {
  const url = new URL(s.apiUrl + urlPath);
  return new Promise((resolve, reject) => {
    const req = http.get({ host: url.hostname, port: url.port, path: url.pathname, agent: false,
      headers: { Authorization: `Bearer ${token}`, ...headers } }, (res) => {
      const hash = createHash('sha256');
      let length = 0;
      res.on('data', (d) => { hash.update(d); length += d.length; });
      res.on('end', () => resolve({ status: res.statusCode, sha256: hash.digest('hex'), length, headers: res.headers }));
      res.on('error', reject);
    });
    req.on('error', reject);
  });
}

function sha256Of(file) {
  const hash = createHash('sha256');
  for (const piece of file.pieces()) hash.update(piece);
  return hash.digest('hex');
}

// Highest resident memory of the server so far (kB), from /proc.
function peakRssKb(s) {
  const m = readFileSync(`/proc/${s.child.pid}/status`, 'utf8').match(/VmHWM:\s+(\d+) kB/);
  return Number(m[1]);
}

// Two contacts with a conversation and an accepted offer of `size` bytes.
async function acceptedTransfer(size, filename = 'big.bin', mimeType = 'application/octet-stream') {
  const a = await users.user('streamA', { realtime: false });
  const b = await users.user('streamB', { realtime: false });
  await befriend(a, b);
  const conv = await conversationOf(a, b);
  const t = okData(await a.call('POST', '/api/files/initiate', { conversationId: conv.id, filename, fileSize: size,
    mimeType }), 201).transferRequest;
  okData(await b.call('POST', `/api/files/transfer/${t.id}/accept`, {}));
  return { a, b, conv, t };
}

test('a 100 MiB upload and its download stay within bounded server memory', async () => {
  const size = 100 * MiB;
  const { a, b, t } = await acceptedTransfer(size, 'hundred.bin');
  const file = generatedFile(size, 7);
  const baseline = peakRssKb(server);
  const up = await streamUpload(server, a.token, '/api/files/upload', [['transfer_id', t.id]], file);
  okData(up);
  assert.equal(up.body.data.transferRequest.status, 'completed');
  const afterUpload = peakRssKb(server);
  const dl = await streamDownload(server, b.token, `/api/files/transfer/${t.id}/download`);
  assert.equal(dl.status, 200);
  assert.equal(dl.length, size);
  assert.equal(dl.sha256, sha256Of(file));
  const afterDownload = peakRssKb(server);
  console.log(`server peak RSS (VmHWM): before ${baseline} kB, after upload ${afterUpload} kB, ` +
    `after download ${afterDownload} kB`);
  // A sanity bound on memory, not a timing: the body is never held whole.
  assert.ok(afterUpload - baseline < 64 * 1024, `upload raised peak RSS by ${afterUpload - baseline} kB`);
  assert.ok(afterDownload - baseline < 64 * 1024, `download raised peak RSS by ${afterDownload - baseline} kB`);
  assert.deepEqual(tmpFiles(server), []);
});

test('a 30 MiB file comes back byte for byte with its name, type and the CORS headers', async () => {
  const bytes = randomBytes(30 * MiB + 12345);
  const { a, b, t } = await acceptedTransfer(bytes.length, 'Résumé 30.pdf', 'application/pdf');
  const file = bufferFile(bytes);
  const up = await streamUpload(server, a.token, '/api/files/upload', [['transfer_id', t.id]], file,
    { headers: { Origin: ORIGIN } });
  okData(up);
  assert.equal(up.headers['access-control-allow-origin'], ORIGIN);
  const dl = await streamDownload(server, b.token, `/api/files/transfer/${t.id}/download`, { Origin: ORIGIN });
  assert.equal(dl.status, 200);
  assert.equal(dl.sha256, createHash('sha256').update(bytes).digest('hex'));
  assert.equal(Number(dl.headers['content-length']), bytes.length);
  assert.equal(dl.headers['content-type'], 'application/pdf');
  assert.equal(dl.headers['content-disposition'], 'attachment; filename="R__sum__ 30.pdf"; filename*=UTF-8\'\'R%C3%A9sum%C3%A9%2030.pdf');
  assert.equal(dl.headers['access-control-allow-origin'], ORIGIN);
  // The sender downloads too; an outsider is refused.
  assert.equal((await streamDownload(server, a.token, `/api/files/transfer/${t.id}/download`)).sha256, dl.sha256);
  const c = await users.user('streamC', { realtime: false });
  refused(await c.call('GET', `/api/files/transfer/${t.id}/download`), 403);
  assert.deepEqual(tmpFiles(server), []);
});

test('refused, over-limit and dropped uploads store nothing and leave no temporary file', async () => {
  const size = 6 * MiB;
  const { a, b, conv, t } = await acceptedTransfer(size);
  const file = generatedFile(size, 3);
  const stored = storedFiles(server);
  const cases = [
    // [who, route, fields, file, options, status, error]
    [b, '/api/files/upload', [['transfer_id', t.id]], file, {}, 403, 'Only the sender can upload this file'],
    [{ token: 'not-a-token' }, '/api/files/upload', [['transfer_id', t.id]], file, {}, 401, undefined],
    [a, '/api/files/upload', [['transfer_id', t.id]], generatedFile(size - 1, 3), {}, 400,
      "The uploaded file's size does not match the offered size"],
    // Declared too large: refused from the head, before any byte is read.
    [a, '/api/files/upload', [['transfer_id', t.id]], generatedFile(101 * MiB, 1), {}, 413,
      `Request body too large (limit ${100 * MiB + 256 * 1024} bytes)`],
    // Chunked, so the limit is found while the body arrives.
    [a, '/api/messages/voice-clip', [['conversationId', conv.id], ['duration', '3']], generatedFile(17 * MiB, 2),
      { chunked: true, filename: 'v.wav', type: 'audio/wav' }, 413, 'Request body too large'],
  ];
  for (const [who, route, fields, f, options, status, error] of cases) {
    const res = await streamUpload(server, who.token, route, fields, f, options);
    refused(res, status, error);
    assert.deepEqual(tmpFiles(server), [], `${route} ${status}: temporary file left`);
  }
  // A client that goes away in the middle of its upload.
  const dropped = await streamUpload(server, a.token, '/api/files/upload', [['transfer_id', t.id]], file,
    { abortAfter: 3 * MiB });
  assert.equal(dropped.aborted, true);
  await waitFor(() => tmpFiles(server).length === 0, { what: 'the temporary body file to go' });
  assert.deepEqual(storedFiles(server), stored);
  // Nothing completed the transfer; the real upload still works afterwards.
  assert.equal(okData(await b.call('GET', `/api/files/message/${t.messageId}/transfer`)).transferRequest.status, 'accepted');
  okData(await streamUpload(server, a.token, '/api/files/upload', [['transfer_id', t.id]], file));
  assert.equal(storedFiles(server).length, stored.length + 1);
});

test('voice clips are stored from the body file and served from disk', async () => {
  const a = await users.user('voiceA', { realtime: false });
  const b = await users.user('voiceB', { realtime: false });
  await befriend(a, b);
  const conv = await conversationOf(a, b);
  const clip = wav(30);
  const res = okData(await streamUpload(server, a.token, '/api/messages/voice-clip',
    [['conversationId', conv.id], ['duration', '30']], bufferFile(clip), { filename: 'clip.wav', type: 'audio/wav' }), 201);
  const got = await fetch(res.voiceClip.url);
  assert.equal(got.status, 200);
  assert.equal(got.headers.get('content-type'), 'audio/wav');
  assert.ok(Buffer.from(await got.arrayBuffer()).equals(clip));
  refused(await streamUpload(server, a.token, '/api/messages/voice-clip', [['conversationId', conv.id], ['duration', '3']],
    bufferFile(Buffer.from('not audio at all')), { filename: 'x.wav' }), 400, 'Voice clip must be a WAV, WebM or Ogg audio file');
  refused(await api(server, 'GET', '/api/uploads/00000000-0000-0000-0000-000000000000'), 404, 'File not found');
  await sleep(0);
  assert.deepEqual(tmpFiles(server), []);
});
