// Conversations and messages, nudges, read marks, unread counts, bots, voice clips, media search and news
// against a running velmor-server, with the message feeds seen by subscribed supabase-js clients.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from '../lib/server-harness.mjs';
import {
  makeUsers, okData, refused, befriend, conversationOf, changeFeed, upload, waitFor, wav, PNG_1x1,
} from '../lib/server-resources.mjs';

let server;
const users = makeUsers(() => server);
// The paging test sends 40 messages at once into one conversation, past a person's burst.
before(async () => { server = await startServer({ args: ['--limit-messages', '100/20'] }); });
after(async () => { await users.closeAll(); await server?.stop(); });

test('one-to-one conversation: create-or-get, participants with contactId, third user refused', async () => {
  const a = await users.user('cvA', { realtime: false });
  const b = await users.user('cvB', { realtime: false });
  const c = await users.user('cvC', { realtime: false });
  refused(await a.call('POST', '/api/conversations', { type: 'one_on_one', participantIds: [b.id] }), 403,
    'You can only start conversations with your contacts');
  const { aRel, bRel } = await befriend(a, b);
  const first = await a.call('POST', '/api/conversations', { type: 'one_on_one', participantIds: [b.id] });
  const conv = okData(first, 201).conversation;
  assert.equal(conv.type, 'one_on_one');
  const byId = Object.fromEntries(conv.participants.map((p) => [p.id, p]));
  assert.equal(byId[b.id].contactId, aRel.id);
  assert.equal(byId[a.id].contactId, null);
  assert.equal(byId[b.id].isAiBot, false);
  const again = okData(await b.call('POST', '/api/conversations', { type: 'one_on_one', participantIds: [a.id] }), 200).conversation;
  assert.equal(again.id, conv.id);
  assert.equal(again.participants.find((p) => p.id === a.id).contactId, bRel.id);

  for (const body of [{ type: 'group', participantIds: [b.id] }, { type: 'one_on_one', participantIds: [] },
    { type: 'one_on_one', participantIds: [a.id] }, { type: 'one_on_one', participantIds: 'x' }])
    refused(await a.call('POST', '/api/conversations', body), 400);

  okData(await a.call('POST', '/api/messages', { conversationId: conv.id, content: 'secret' }), 201);
  refused(await c.call('GET', `/api/conversations/${conv.id}/messages?limit=50`), 403, 'You are not a participant of this conversation');
  refused(await c.call('POST', '/api/messages', { conversationId: conv.id, content: 'hi' }), 403);
  refused(await c.call('POST', `/api/conversations/${conv.id}/nudge`, {}), 403);
  refused(await c.call('PUT', `/api/conversations/${conv.id}/read`, {}), 403);
  refused(await c.call('GET', '/api/conversations/nope/messages'), 404, 'Conversation not found');
});

test('send every kind, validation with nothing stored, pages newest first, feeds', async () => {
  const a = await users.user('msA');
  const b = await users.user('msB');
  await befriend(a, b);
  const conv = await conversationOf(a, b);
  const convFeed = await changeFeed(b, `conversation-messages-${conv.id}`,
    { event: '*', table: 'messages', filter: `conversation_id=eq.${conv.id}` });
  const global = await changeFeed(b, `global-messages-${b.id}`, { event: 'INSERT', table: 'messages', filter: `sender_id=neq.${b.id}` });

  const bad = [
    [{ conversationId: conv.id, content: '   ' }, 'Message content is required'],
    [{ conversationId: conv.id, content: 'x', messageType: 'system' }, 'messageType must be one of text, image, wink'],
    [{ conversationId: conv.id, content: 'x', metadata: [] }, 'metadata must be an object'],
    [{ conversationId: conv.id, content: 'x', metadata: { formatting: { color: 'red' } } }, undefined],
    [{ conversationId: conv.id, content: 'x', metadata: { emoticons: [{ position: -1, code: 'smile' }] } }, undefined],
    [{ conversationId: conv.id, messageType: 'image', content: 'Handwriting', metadata: { imageData: 'data:image/gif;base64,AAAA' } },
      'metadata.imageData must be a PNG data URL'],
    [{ conversationId: conv.id, messageType: 'wink', content: 'Sent a gif', metadata: { winkUrl: 'http://x/y.gif', winkType: 'video' } }, undefined],
    [{ content: 'x' }, 'conversationId is required'],
  ];
  for (const [body, error] of bad) refused(await a.call('POST', '/api/messages', body), 400, error);
  assert.deepEqual(okData(await a.call('GET', `/api/conversations/${conv.id}/messages`)).messages, []);

  const meta = { emoticons: [{ position: 6, code: 'regular_smile' }], formatting: { bold: true, italic: false, color: '#FF0000' } };
  const text = okData(await a.call('POST', '/api/messages', { conversationId: conv.id, content: ' Hello :) ', messageType: 'text', metadata: meta }), 201).message;
  assert.equal(text.content, 'Hello :)');
  assert.deepEqual(text.metadata, meta);
  assert.equal(text.sender.id, a.id);
  assert.equal(text.readAt, null);
  const png = `data:image/png;base64,${PNG_1x1.toString('base64')}`;
  const image = okData(await a.call('POST', '/api/messages', { conversationId: conv.id, content: 'Handwriting', messageType: 'image', metadata: { imageData: png } })).message;
  assert.equal(image.metadata.imageData, png);
  const gif = okData(await b.call('GET', '/api/media/gifs/trending?limit=1')).results[0].url;
  const wink = okData(await b.call('POST', '/api/messages', { conversationId: conv.id, content: 'Sent a gif', messageType: 'wink', metadata: { winkUrl: gif, winkType: 'gif' } })).message;
  assert.deepEqual([wink.messageType, wink.content, wink.metadata], ['wink', 'Sent a gif', { winkUrl: gif, winkType: 'gif' }]);
  const plain = okData(await a.call('POST', '/api/messages', { conversationId: conv.id, content: 'plain' })).message;
  assert.deepEqual(plain.metadata, {});

  const ins = await waitFor(() => convFeed.events.filter((e) => e.eventType === 'INSERT').length === 4 && convFeed.events, { what: '4 inserts' });
  assert.equal(ins[0].new.conversation_id, conv.id);
  assert.deepEqual(ins[0].new.metadata, meta, 'metadata arrives as an object');
  await waitFor(() => global.events.length === 3, { what: 'global feed: only the others\' messages' });
  assert.ok(global.events.every((e) => e.new.sender_id === a.id));

  // Pages: newest first, beforeMessageId gives the older ones.
  const all = okData(await a.call('GET', `/api/conversations/${conv.id}/messages?limit=50`)).messages;
  assert.deepEqual(all.map((m) => m.id), [plain.id, wink.id, image.id, text.id]);
  assert.deepEqual(all, [plain, wink, image, text], 'a page gives each message, with its sender, as its send answered it');
  const p1 = okData(await a.call('GET', `/api/conversations/${conv.id}/messages?limit=2`)).messages;
  const p2 = okData(await a.call('GET', `/api/conversations/${conv.id}/messages?limit=2&beforeMessageId=${p1[1].id}`)).messages;
  const p3 = okData(await a.call('GET', `/api/conversations/${conv.id}/messages?limit=2&beforeMessageId=${p2[1].id}`)).messages;
  assert.deepEqual([...p1, ...p2].map((m) => m.id), all.map((m) => m.id));
  assert.deepEqual(p3, []);
  refused(await a.call('GET', `/api/conversations/${conv.id}/messages?limit=abc`), 400);
  refused(await a.call('GET', `/api/conversations/${conv.id}/messages?beforeMessageId=unknown`), 404, 'Message not found');

  // Unread counts by sender, then mark read: readAt and UPDATE rows with the whole old row.
  const unread = await changeFeed(b, `unread-updates-${b.id}`, [
    { event: 'UPDATE', table: 'messages', filter: `sender_id=neq.${b.id}` }]);
  assert.deepEqual(okData(await b.call('GET', '/api/conversations/unread-counts')).counts, { [a.id]: 3 });
  assert.deepEqual(okData(await a.call('GET', '/api/conversations/unread-counts')).counts, { [b.id]: 1 });
  assert.equal(okData(await b.call('PUT', `/api/conversations/${conv.id}/read`, {})).markedCount, 3);
  assert.equal(okData(await b.call('PUT', `/api/conversations/${conv.id}/read`, {})).markedCount, 0);
  assert.deepEqual(okData(await b.call('GET', '/api/conversations/unread-counts')).counts, {});
  const upd = await waitFor(() => unread.events.length === 3 && unread.events, { what: 'read updates' });
  for (const e of upd) {
    assert.equal(e.old.read_at, null);
    assert.equal(typeof e.new.read_at, 'string');
    assert.equal(e.old.content, e.new.content, 'old holds the whole row');
  }
  const after = okData(await a.call('GET', `/api/conversations/${conv.id}/messages`)).messages;
  assert.ok(after.filter((m) => m.senderId === a.id).every((m) => m.readAt));
  assert.equal(after.find((m) => m.senderId === b.id).readAt, null);
});

test('a send repeated with its clientMessageId stores one message, announced once; keys are per sender', async () => {
  const a = await users.user('ckA');
  const b = await users.user('ckB');
  const c = await users.user('ckC', { realtime: false });
  await befriend(a, b);
  await befriend(a, c);
  const conv = await conversationOf(a, b);
  const other = await conversationOf(a, c);
  const convFeed = await changeFeed(b, `conversation-messages-${conv.id}`,
    { event: '*', table: 'messages', filter: `conversation_id=eq.${conv.id}` });
  const body = { conversationId: conv.id, content: 'only once', clientMessageId: '0f8e2b1c-7d6a-4e5f-9a3b-2c1d0e9f8a7b' };

  const first = okData(await a.call('POST', '/api/messages', body), 201).message;
  // The reply was lost and the client sends again, many side by side, more than this server's burst (100):
  // a repeat stores nothing and is not counted.
  const again = await Promise.all(Array.from({ length: 150 }, () => a.call('POST', '/api/messages', { ...body, content: 'edited?' })));
  for (const res of again) assert.deepEqual(okData(res, 200).message, first);
  // The same key from another sender is that sender's own key.
  const fromB = okData(await b.call('POST', '/api/messages', { ...body, content: 'from b' }), 201).message;
  assert.notEqual(fromB.id, first.id);
  // The same key in another conversation of the same sender is refused; without a key nothing is deduplicated.
  refused(await a.call('POST', '/api/messages', { ...body, conversationId: other.id }), 409,
    'clientMessageId is already used by a message of another conversation');
  okData(await a.call('POST', '/api/messages', { conversationId: conv.id, content: 'plain' }), 201);
  okData(await a.call('POST', '/api/messages', { conversationId: conv.id, content: 'plain' }), 201);
  for (const clientMessageId of ['', 'x'.repeat(65), 'a b', 'a/../b', 'é', 42, ['k'], { k: 1 }])
    refused(await a.call('POST', '/api/messages', { conversationId: conv.id, content: 'bad key', clientMessageId }), 400,
      'clientMessageId must be 1 to 64 letters, digits, "-" or "_"');
  okData(await a.call('POST', '/api/messages', { conversationId: conv.id, content: 'null key', clientMessageId: null }), 201);
  // A refused send uses no key: the same key goes through once the message is mended.
  const mended = { conversationId: conv.id, clientMessageId: 'mended-1' };
  refused(await a.call('POST', '/api/messages', { ...mended, content: 'x'.repeat(10001) }), 400,
    'Message content is too long (at most 10000 characters)');
  okData(await a.call('POST', '/api/messages', { ...mended, content: 'short now' }), 201);

  const contents = okData(await a.call('GET', `/api/conversations/${conv.id}/messages?limit=50`)).messages.map((m) => m.content).reverse();
  assert.deepEqual(contents, ['only once', 'from b', 'plain', 'plain', 'null key', 'short now']);
  // A last message is the marker: the feed gets the inserts in commit order, so a repeat announced would
  // have come before it.
  okData(await a.call('POST', '/api/messages', { conversationId: conv.id, content: 'marker' }), 201);
  await waitFor(() => convFeed.events.some((e) => e.new.content === 'marker'), { what: 'the marker insert' });
  assert.deepEqual(convFeed.events.map((e) => e.new.content), ['only once', 'from b', 'plain', 'plain', 'null key', 'short now', 'marker'],
    'the repeat is not announced');
});

test('pages walk the whole history once, across messages sent in the same millisecond; mark read is one batch', async () => {
  const a = await users.user('pgA', { realtime: false });
  const b = await users.user('pgB');
  await befriend(a, b);
  const conv = await conversationOf(a, b);
  // Sent all at once, many share a created_at: the pages must still neither repeat nor skip one.
  await Promise.all(Array.from({ length: 40 }, (_, i) =>
    a.call('POST', '/api/messages', { conversationId: conv.id, content: `m${i}` })));
  const all = okData(await a.call('GET', `/api/conversations/${conv.id}/messages?limit=100`)).messages;
  assert.equal(all.length, 40);
  for (const limit of [1, 3, 7, 40]) {
    const walked = [];
    let before = '';
    for (;;) {
      const q = before ? `&beforeMessageId=${before}` : '';
      const page = okData(await a.call('GET', `/api/conversations/${conv.id}/messages?limit=${limit}${q}`)).messages;
      if (!page.length) break;
      assert.ok(page.length <= limit);
      walked.push(...page.map((m) => m.id));
      before = page.at(-1).id;
    }
    assert.deepEqual(walked, all.map((m) => m.id), `limit ${limit}`);
  }
  for (let i = 1; i < all.length; i++) assert.ok(all[i - 1].createdAt >= all[i].createdAt, 'newest first');

  // Mark read: all 40 in one request, each as an UPDATE with its whole old row; the next one marks nothing.
  const reads = await changeFeed(b, `pg-reads-${b.id}`, [
    { event: 'UPDATE', table: 'messages', filter: `conversation_id=eq.${conv.id}` }]);
  assert.equal(okData(await b.call('PUT', `/api/conversations/${conv.id}/read`, {})).markedCount, 40);
  const got = await waitFor(() => reads.events.length === 40 && reads.events, { what: '40 read updates' });
  assert.deepEqual(new Set(got.map((e) => e.new.id)), new Set(all.map((m) => m.id)));
  assert.ok(got.every((e) => e.old.read_at === null && e.new.read_at === got[0].new.read_at && e.old.content === e.new.content));
  assert.equal(okData(await b.call('PUT', `/api/conversations/${conv.id}/read`, {})).markedCount, 0);
  // The marker: a reads a message of b's, an UPDATE committed after the second mark; an UPDATE of that
  // mark would have come before it.
  const marker = okData(await b.call('POST', '/api/messages', { conversationId: conv.id, content: 'marker' }), 201).message;
  assert.equal(okData(await a.call('PUT', `/api/conversations/${conv.id}/read`, {})).markedCount, 1);
  await waitFor(() => reads.events.some((e) => e.new.id === marker.id), { what: 'the marker read' });
  assert.equal(reads.events.length, 41);
  assert.deepEqual(okData(await b.call('GET', '/api/conversations/unread-counts')).counts, {});
});

test('nudge and the block refusal', async () => {
  const a = await users.user('ndA');
  const b = await users.user('ndB');
  const { bRel } = await befriend(a, b);
  const conv = await conversationOf(a, b);
  const global = await changeFeed(b, 'global', { event: 'INSERT', table: 'messages', filter: `sender_id=neq.${b.id}` });
  const nudge = okData(await a.call('POST', `/api/conversations/${conv.id}/nudge`, {}), 201).message;
  assert.equal(nudge.metadata.action, 'nudge');
  const ev = await waitFor(() => global.events[0], { what: 'nudge insert' });
  assert.equal(ev.new.metadata.action, 'nudge');

  okData(await b.call('POST', `/api/contacts/${bRel.id}/block`, {}));
  for (const u of [a, b]) {
    refused(await u.call('POST', '/api/messages', { conversationId: conv.id, content: 'hello?' }), 403, 'This conversation is blocked');
    refused(await u.call('POST', `/api/conversations/${conv.id}/nudge`, {}), 403, 'This conversation is blocked');
  }
  // Still readable, and nothing was stored.
  assert.equal(okData(await a.call('GET', `/api/conversations/${conv.id}/messages`)).messages.length, 1);
  okData(await b.call('POST', `/api/contacts/${bRel.id}/unblock`, {}));
  okData(await a.call('POST', '/api/messages', { conversationId: conv.id, content: 'back' }), 201);
});

test('bots: listed, and a message to a bot is answered as an incoming message', async () => {
  const a = await users.user('btA');
  const bots = okData(await a.call('GET', '/api/bots')).bots;
  assert.ok(bots.length >= 3);
  for (const bot of bots) {
    assert.equal(bot.isAiBot, true);
    assert.ok(bot.displayName && bot.personalMessage);
  }
  const conv = okData(await a.call('POST', '/api/conversations', { type: 'one_on_one', participantIds: [bots[0].id] })).conversation;
  assert.equal(conv.participants.find((p) => p.id === bots[0].id).isAiBot, true);
  const feed = await changeFeed(a, 'global', { event: 'INSERT', table: 'messages', filter: `sender_id=neq.${a.id}` });
  okData(await a.call('POST', '/api/messages', { conversationId: conv.id, content: 'Hello bot' }));
  const reply = await waitFor(() => feed.events[0], { what: 'bot reply', timeout: 10000 });
  assert.equal(reply.new.sender_id, bots[0].id);
  assert.match(reply.new.content, /offline assistant/);
  const page = okData(await a.call('GET', `/api/conversations/${conv.id}/messages`)).messages;
  assert.equal(page[0].senderId, bots[0].id);
  assert.deepEqual(page[0].sender, bots[0], 'the bot as the bot list gives it');
  assert.equal(page[1].sender.id, a.id);
  assert.deepEqual(okData(await a.call('GET', '/api/conversations/unread-counts')).counts, { [bots[0].id]: 1 });
});

test('voice clips: multipart upload, checks, the voice message and the clip served back', async () => {
  const a = await users.user('vcA', { realtime: false });
  const b = await users.user('vcB');
  const c = await users.user('vcC', { realtime: false });
  await befriend(a, b);
  const conv = await conversationOf(a, b);
  const feed = await changeFeed(b, 'conv', { event: 'INSERT', table: 'messages', filter: `conversation_id=eq.${conv.id}` });
  const clip = wav(1);
  const file = (bytes, type = 'audio/webm') => ({ bytes, type, filename: `voice-${Date.now()}.webm` });
  const bad = [
    [[['conversationId', conv.id], ['duration', '3'], ['file', file(Buffer.from('not audio at all'))]], 400],
    [[['conversationId', conv.id], ['duration', 'abc'], ['file', file(clip)]], 400],
    [[['conversationId', conv.id], ['duration', '61'], ['file', file(clip)]], 400],
    [[['duration', '3'], ['file', file(clip)]], 400],
    [[['conversationId', conv.id], ['duration', '3']], 400],
  ];
  for (const [fields, status] of bad) refused(await upload(server, a.token, '/api/messages/voice-clip', fields), status);
  refused(await upload(server, c.token, '/api/messages/voice-clip', [['conversationId', conv.id], ['duration', '3'], ['file', file(clip)]]), 403);
  const big = Buffer.concat([clip, Buffer.alloc(17 * 1024 * 1024)]);
  refused(await upload(server, a.token, '/api/messages/voice-clip', [['conversationId', conv.id], ['duration', '3'], ['file', file(big)]]), 413);
  assert.deepEqual(okData(await a.call('GET', `/api/conversations/${conv.id}/messages`)).messages, []);

  const sent = okData(await upload(server, a.token, '/api/messages/voice-clip',
    [['conversationId', conv.id], ['duration', '7'], ['file', file(clip)]]), 201);
  assert.equal(sent.message.messageType, 'voice');
  assert.equal(sent.message.metadata.duration, 7);
  const ev = await waitFor(() => feed.events[0], { what: 'voice insert' });
  assert.equal(ev.new.metadata.voiceClipUrl, sent.message.metadata.voiceClipUrl);
  const res = await fetch(sent.message.metadata.voiceClipUrl);
  assert.equal(res.status, 200);
  assert.equal(res.headers.get('content-type'), 'audio/wav');
  assert.deepEqual(Buffer.from(await res.arrayBuffer()), clip);
});

test('media search and news', async () => {
  const a = await users.user('mdA', { realtime: false });
  for (const kind of ['gifs', 'stickers', 'memes']) {
    const trending = okData(await a.call('GET', `/api/media/${kind}/trending?limit=20&offset=0`)).results;
    assert.ok(trending.length > 0, kind);
    for (const item of trending) for (const key of ['id', 'url', 'preview', 'title']) assert.ok(item[key] !== undefined, key);
    const img = await fetch(trending[0].url);
    assert.equal(img.status, 200);
    assert.match(img.headers.get('content-type'), /^image\//);
    const two = okData(await a.call('GET', `/api/media/${kind}/trending?limit=2&offset=1`)).results;
    assert.deepEqual(two.map((x) => x.id), trending.slice(1, 3).map((x) => x.id));
  }
  const party = okData(await a.call('GET', `/api/media/gifs/search?q=${encodeURIComponent('PARTY')}&limit=20&offset=0`)).results;
  assert.ok(party.length > 0 && party.every((r) => /party|cake|celebrat/i.test(`${r.title} ${r.id}`)));
  assert.deepEqual(okData(await a.call('GET', '/api/media/memes/search?q=zzzz-nothing')).results, []);
  refused(await a.call('GET', '/api/media/videos/trending'), 404);
  refused(await a.call('GET', '/api/media/gifs/trending?limit=0'), 400);
  assert.equal((await fetch(`${server.apiUrl}/api/media/files/gifs/..%2F..%2Fcatalog.json`)).status, 404);

  const articles = okData(await a.call('GET', '/api/news/top-headlines')).articles;
  assert.ok(articles.length >= 3);
  for (const art of articles) for (const key of ['url', 'title', 'description']) assert.equal(typeof art[key], 'string');
  refused(await (async () => { const r = await fetch(`${server.apiUrl}/api/news/top-headlines`); return { status: r.status, body: await r.json(), text: '' }; })(), 401);
});
