// A full disk under a running velmor-server: its data folder is a small tmpfs in a mount namespace of the
// server's own (needs root). Uploads, pictures and messages that no longer fit (no free bytes, or no free
// file slots) are answered 507 "Not enough disk space", leave no half-written file or row behind, and what
// was stored before stays intact; reads go on, and once there is room again writes succeed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { closeSync, mkdirSync, openSync, readdirSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import path from 'node:path';
import { startServer, api } from '../lib/server-harness.mjs';
import { makeUsers, okData, refused, befriend, conversationOf, upload, PNG_1x1 } from '../lib/server-resources.mjs';

const canMount = process.getuid?.() === 0 &&
  spawnSync('unshare', ['--mount', 'sh', '-c', 'mount -t tmpfs -o size=1m velmor-probe /mnt'], { stdio: 'ignore' }).status === 0;
// Without them the file cannot run, and its test fails saying so.
const cannotMount = canMount ? '' : 'needs root and mount namespaces (unshare -m)';

let server;
let root; // the data folder as the server sees it (inside its namespace)
const users = makeUsers(() => server);

before(async () => {
  if (cannotMount) return;
  server = await startServer({
    wrap: ['unshare', '--mount', '--propagation', 'private', 'sh', '-c',
      'mount -t tmpfs -o size=8m,nr_inodes=400,mode=0700 velmor-disk "$0" && exec "$@"'],
  });
  root = `/proc/${server.child.pid}/root${server.dataDir}`;
});
after(async () => { await users.closeAll(); await server?.stop(); });

// Takes every free byte of the data folder's file system; returns a function that gives them back.
function fillDisk() {
  const filler = path.join(root, 'filler');
  const fd = openSync(filler, 'w');
  for (const size of [1 << 20, 1 << 16, 1 << 12, 1 << 9, 1]) {
    const chunk = Buffer.alloc(size, 7);
    try { for (;;) writeSync(fd, chunk); } catch (e) { if (e.code !== 'ENOSPC') throw e; }
  }
  closeSync(fd);
  return () => rmSync(filler);
}

// Takes every free file slot (inode) instead: no new file can be made, while the files there may grow.
function fillInodes() {
  const dir = path.join(root, 'inodes');
  mkdirSync(dir);
  try { for (let i = 0; ; i += 1) writeFileSync(path.join(dir, String(i)), ''); } catch (e) { if (e.code !== 'ENOSPC') throw e; }
  return () => rmSync(dir, { recursive: true });
}

const leftovers = () => [
  ...readdirSync(path.join(root, 'tmp')).filter((n) => n.endsWith('.body')),
  ...readdirSync(path.join(root, 'uploads')).filter((n) => n.endsWith('.part')),
];

test('a full disk gets 507, keeps what was stored, and the server serves on', async () => {
  assert.equal(cannotMount, '', cannotMount);
  const a = await users.user('diskA', { realtime: false });
  const b = await users.user('diskB', { realtime: false });
  await befriend(a, b);
  const conv = await conversationOf(a, b);
  // Every text message of the conversation, page by page.
  const messages = async () => {
    const all = [];
    for (let cursor = ''; ;) {
      const page = okData(await a.call('GET', `/api/conversations/${conv.id}/messages?limit=100${cursor}`)).messages;
      all.push(...page.filter((m) => m.messageType !== 'file').map((m) => m.content));
      if (page.length < 100) return all.sort();
      cursor = `&beforeMessageId=${page.at(-1).id}`;
    }
  };
  const kept = ['stored before the disk filled'];
  okData(await a.call('POST', '/api/messages', { conversationId: conv.id, content: kept[0] }), 201);
  const picture = okData(await upload(server, a.token, '/api/users/display-picture', [
    ['file', { bytes: PNG_1x1, filename: 'before.png', type: 'image/png' }],
  ]), 201).picture;
  const bytes = Buffer.alloc(300 * 1024, 'v');
  const offer = { conversationId: conv.id, receiverId: b.id, filename: 'big.bin', fileSize: bytes.length, mimeType: '' };
  const transfer = okData(await a.call('POST', '/api/files/initiate', offer), 201).transferRequest;
  okData(await b.call('POST', `/api/files/transfer/${transfer.id}/accept`, {}));
  const sendFile = () => upload(server, a.token, '/api/files/upload',
    [['transfer_id', transfer.id], ['file', { bytes, filename: 'big.bin' }]]);

  const giveBack = fillDisk();
  // Uploads: the body does not fit in the temporary folder.
  refused(await sendFile(), 507, 'Not enough disk space');
  refused(await upload(server, a.token, '/api/users/display-picture', [
    ['file', { bytes: Buffer.concat([PNG_1x1, Buffer.alloc(200 * 1024)]), filename: 'after.png', type: 'image/png' }],
  ]), 507, 'Not enough disk space');
  assert.deepEqual(leftovers(), [], 'no half-written body or upload file stays');
  // Messages: written until the database cannot grow; each one is either stored whole or refused.
  let full = null;
  for (let i = 0; i < 3000 && !full; i += 1) {
    const content = `${i} `.padEnd(10000, 'x');
    const res = await a.call('POST', '/api/messages', { conversationId: conv.id, content });
    if (res.status === 201) kept.push(content);
    else full = res;
  }
  assert.ok(full, 'the database filled up');
  refused(full, 507, 'Not enough disk space');

  // Reads go on; what was stored is whole.
  assert.deepEqual(await messages(), [...kept].sort());
  const got = await fetch(`${server.apiUrl}/api/uploads/${picture.id}`);
  assert.equal(got.status, 200);
  assert.deepEqual(Buffer.from(await got.arrayBuffer()), PNG_1x1);
  const me = okData(await a.call('GET', '/api/auth/me')).user;
  assert.equal(me.displayPictureUrl, picture.pictureUrl);
  const still = okData(await b.call('GET', `/api/files/conversation/${conv.id}/transfers`)).transferRequests;
  assert.equal(still.find((t) => t.id === transfer.id).status, 'accepted');

  // With room again the same writes succeed.
  giveBack();
  kept.push('after the disk had room again');
  okData(await a.call('POST', '/api/messages', { conversationId: conv.id, content: kept.at(-1) }), 201);
  assert.equal(okData(await sendFile()).transferRequest.status, 'completed');
  const dl = await api(server, 'GET', `/api/files/transfer/${transfer.id}/download`, { token: b.token });
  assert.equal(dl.status, 200);
  assert.equal(dl.text, bytes.toString());
  assert.deepEqual(await messages(), [...kept].sort());
  assert.deepEqual(leftovers(), []);

  // Out of file slots: an upload cannot even start its body file, while a message still fits.
  const giveBackInodes = fillInodes();
  const newPicture = ['file', { bytes: PNG_1x1, filename: 'later.png', type: 'image/png' }];
  refused(await upload(server, a.token, '/api/users/display-picture', [newPicture]), 507, 'Not enough disk space');
  kept.push('while no file could be made');
  okData(await a.call('POST', '/api/messages', { conversationId: conv.id, content: kept.at(-1) }), 201);
  giveBackInodes();
  okData(await upload(server, a.token, '/api/users/display-picture', [newPicture]), 201);
  assert.deepEqual(await messages(), [...kept].sort());
  assert.deepEqual(leftovers(), []);
  assert.equal(server.child.exitCode, null, 'the server is still running');
});
