// The AI assistant against a running velmor-server: the offline responder, and an OpenAI-compatible
// provider (a small stand-in on loopback) with the model passed through and the key kept out of the logs;
// and the headlines from a configured RSS feed on the same stand-in.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startServer, waitFor } from '../lib/server-harness.mjs';
import { makeUsers, okData, refused, api } from '../lib/server-resources.mjs';

const KEY = 'sk-test-secret-key-123456';
let offline;
let online;
let provider;
const seen = [];
let providerFails = false;
let feedHits = 0;
let release = null;
let hanging = null;
let releasedBy = null;
const offlineUsers = makeUsers(() => offline);
const onlineUsers = makeUsers(() => online);

before(async () => {
  provider = http.createServer((req, res) => {
    if (req.method === 'GET' && req.url === '/feed.xml') {
      feedHits += 1;
      res.writeHead(200, { 'Content-Type': 'application/rss+xml' });
      res.end(`<?xml version="1.0"?><rss version="2.0"><channel><title>Local</title>
        <item><title>Feed item &amp; more</title><link>https://news.example/1</link>
        <description><![CDATA[<p>From the <b>feed</b></p>]]></description><enclosure url="https://news.example/1.png" type="image/png"/></item>
        </channel></rss>`);
      return;
    }
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      seen.push({ url: req.url, auth: req.headers.authorization, body: JSON.parse(body) });
      if (providerFails) {
        res.writeHead(500, { 'Content-Type': 'application/json' });
        // A provider that echoes the request, key included.
        res.end(JSON.stringify({ error: { message: `model overloaded (request by ${req.headers.authorization})` } }));
        return;
      }
      const answer = 'Paris is the capital of France. ✨ It is lovely in spring.';
      const parsed = JSON.parse(body);
      if (parsed.model === 'test/hang') { hanging = res; return; }  // never answers
      if (parsed.stream && parsed.model === 'openai/gpt-5-mini') {
        // Holds the rest of the answer until the test has seen the first piece (or 5 s passed).
        res.writeHead(200, { 'Content-Type': 'text/event-stream' });
        res.write(`data: ${JSON.stringify({ choices: [{ delta: { content: 'first ' } }] })}\n\n`);
        const rest = () => res.end(`data: ${JSON.stringify({ choices: [{ delta: { content: 'second' } }] })}\n\ndata: [DONE]\n\n`);
        const timer = setTimeout(() => { releasedBy = 'timer'; rest(); }, 5000);
        release = () => { clearTimeout(timer); releasedBy = 'test'; rest(); };
        return;
      }
      if (parsed.stream && parsed.model !== 'x-ai/grok-4.1-fast') {
        // Server-sent events as OpenAI-compatible providers stream them, split mid-line and mid-character.
        res.writeHead(200, { 'Content-Type': 'text/event-stream' });
        const pieces = ['Paris is ', 'the capital ', 'of France. ✨', ' It is lovely in spring.'];
        const text = pieces.map((p) => `data: ${JSON.stringify({ choices: [{ delta: { content: p } }] })}\n\n`).join('')
          + 'data: [DONE]\n\n';
        const bytes = Buffer.from(text);
        const cut = bytes.indexOf(Buffer.from('✨')) + 1;
        res.write(bytes.subarray(0, cut));
        setTimeout(() => res.end(bytes.subarray(cut)), 20);
        return;
      }
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ choices: [{ message: { role: 'assistant', content: answer } }] }));
    });
  });
  await new Promise((r) => provider.listen(0, '127.0.0.1', r));
  offline = await startServer();
  online = await startServer({
    env: {
      VELMOR_AI_BASE_URL: `http://127.0.0.1:${provider.address().port}/v1`, VELMOR_AI_API_KEY: KEY,
      VELMOR_NEWS_FEED_URL: `http://127.0.0.1:${provider.address().port}/feed.xml`,
    },
  });
});
after(async () => {
  await offlineUsers.closeAll();
  await onlineUsers.closeAll();
  await offline?.stop();
  await online?.stop();
  hanging?.destroy();
  await new Promise((r) => provider.close(r));
});

// Reads the reply stream the way the AI panel does: blocks split at blank lines, "data: " + JSON.
async function stream(server, token, body) {
  const res = await fetch(`${server.apiUrl}/api/ai/messages`, {
    method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` }, body: JSON.stringify(body),
  });
  const text = await res.text();
  const events = text.split('\n\n').filter((b) => b.startsWith('data: ')).map((b) => JSON.parse(b.slice(6)));
  return { status: res.status, contentType: res.headers.get('content-type'), events, text };
}

test('offline responder: conversation block, chunks, done; conversations, messages and delete', async () => {
  const a = await offlineUsers.user('aiA', { realtime: false });
  const b = await offlineUsers.user('aiB', { realtime: false });
  const first = await stream(offline, a.token, {
    content: '  Tell me something about the history of instant messaging please, in detail  ',
    webSearchEnabled: true, model: 'anthropic/claude-4.5-sonnet',
  });
  assert.equal(first.status, 200);
  assert.match(first.contentType, /^text\/event-stream/);
  const [conv, ...rest] = first.events;
  assert.equal(conv.type, 'conversation');
  const chunks = rest.filter((e) => e.chunk);
  assert.ok(chunks.length > 1, 'the reply comes in several chunks');
  const done = rest.at(-1);
  assert.equal(done.done, true);
  assert.equal(done.conversationId, conv.conversation.id);
  assert.equal(done.title, conv.conversation.title);
  assert.ok(done.title.length <= 53 && done.title.startsWith('Tell me something'));
  assert.equal(done.message.content, chunks.map((c) => c.chunk).join(''));
  assert.match(done.message.content, /offline assistant/);
  assert.equal(done.userMessage.role, 'user');

  const next = await stream(offline, a.token, { conversationId: conv.conversation.id, content: 'And now?', model: 'x-ai/grok-4.1-fast' });
  assert.equal(next.events[0].type, undefined, 'no conversation block for an existing conversation');
  assert.equal(next.events.at(-1).done, true);

  const convs = okData(await a.call('GET', '/api/ai/conversations')).conversations;
  assert.deepEqual(convs.map((c) => c.id), [conv.conversation.id]);
  const msgs = okData(await a.call('GET', `/api/ai/conversations/${conv.conversation.id}/messages?limit=50`)).messages;
  assert.deepEqual(msgs.map((m) => m.role), ['user', 'assistant', 'user', 'assistant']);
  assert.deepEqual(okData(await a.call('GET', `/api/ai/conversations/${conv.conversation.id}/messages?limit=2`)).messages.map((m) => m.content.slice(0, 8)),
    ['And now?', msgs[3].content.slice(0, 8)]);

  // Another user's conversation is invisible; bad input is refused before anything is stored.
  refused(await b.call('GET', `/api/ai/conversations/${conv.conversation.id}/messages`), 404, 'Conversation not found');
  refused(await b.call('DELETE', `/api/ai/conversations/${conv.conversation.id}`), 404);
  refused(await api(offline, 'POST', '/api/ai/messages', { token: b.token, body: { conversationId: conv.conversation.id, content: 'hi' } }), 404);
  refused(await api(offline, 'POST', '/api/ai/messages', { token: b.token, body: { content: '   ' } }), 400, 'content is required');
  refused(await api(offline, 'POST', '/api/ai/messages', { token: b.token, body: { content: 5 } }), 400);
  refused(await api(offline, 'POST', '/api/ai/messages', { body: { content: 'hi' } }), 401);
  assert.deepEqual(okData(await b.call('GET', '/api/ai/conversations')).conversations, []);

  okData(await a.call('DELETE', `/api/ai/conversations/${conv.conversation.id}`));
  assert.deepEqual(okData(await a.call('GET', '/api/ai/conversations')).conversations, []);
});

test('configured provider: model and history passed through, key as bearer, errors as an error block', async () => {
  const a = await onlineUsers.user('aiP', { realtime: false });
  const r = await stream(online, a.token, { content: 'What is the capital of France?', model: 'google/gemini-2.5-flash', webSearchEnabled: true });
  const done = r.events.at(-1);
  assert.equal(done.done, true);
  assert.equal(done.message.content, 'Paris is the capital of France. ✨ It is lovely in spring.');
  const call = seen.at(-1);
  assert.equal(call.url, '/v1/chat/completions');
  assert.equal(call.auth, `Bearer ${KEY}`);
  assert.equal(call.body.model, 'google/gemini-2.5-flash');
  assert.equal(call.body.stream, true);
  assert.deepEqual(r.events.filter((e) => e.chunk).map((e) => e.chunk), ['Paris is ', 'the capital ', 'of France. ✨', ' It is lovely in spring.']);

  // A provider that answers with one JSON document instead of a stream.
  const whole = await stream(online, a.token, { conversationId: done.conversationId, content: 'Once more', model: 'x-ai/grok-4.1-fast' });
  assert.equal(whole.events.at(-1).message.content, 'Paris is the capital of France. ✨ It is lovely in spring.');
  assert.deepEqual(seen.at(-1).body.messages.map((m) => m.role), ['user', 'assistant', 'user']);
  assert.deepEqual(call.body.messages, [{ role: 'user', content: 'What is the capital of France?' }]);

  providerFails = true;
  const failed = await stream(online, a.token, { conversationId: done.conversationId, content: 'Again?', model: 'openai/gpt-5-mini' });
  providerFails = false;
  assert.equal(failed.events.length, 1);
  // The user gets the assistant's own text; the provider's goes to the log with the key masked.
  assert.equal(failed.events[0].error, 'Failed to send message');
  await waitFor(() => online.stderr.includes('status 500: model overloaded'), { what: 'the provider error in the log' });
  assert.ok(!online.stderr.includes(KEY), 'the key never reaches the log');
});

test('the reply reaches the client piece by piece while the provider is still answering', async () => {
  const a = await onlineUsers.user('aiS', { realtime: false });
  const res = await fetch(`${online.apiUrl}/api/ai/messages`, {
    method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${a.token}` },
    body: JSON.stringify({ content: 'Stream please', model: 'openai/gpt-5-mini' }),
  });
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let text = '';
  while (!text.includes('"chunk":"first "')) {
    const { value, done } = await reader.read();
    assert.ok(!done, 'the stream ended before the first piece');
    text += decoder.decode(value, { stream: true });
  }
  assert.ok(release, 'the provider is holding the rest');
  release();
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    text += decoder.decode(value, { stream: true });
  }
  assert.equal(releasedBy, 'test');
  const last = JSON.parse(text.trim().split('\n\n').at(-1).slice(6));
  assert.equal(last.done, true);
  assert.equal(last.message.content, 'first second');
});

test('configured news feed: articles from RSS, cached', async () => {
  const a = await onlineUsers.user('nwF', { realtime: false });
  const first = okData(await a.call('GET', '/api/news/top-headlines'));
  assert.equal(first.source, 'feed');
  assert.deepEqual(first.articles, [{
    title: 'Feed item & more', url: 'https://news.example/1', description: 'From the feed', urlToImage: 'https://news.example/1.png',
  }]);
  okData(await a.call('GET', '/api/news/top-headlines'));
  assert.equal(feedHits, 1, 'the second request is answered from the cache');
});

test('shutdown does not wait for a provider that does not answer', async () => {
  const a = await onlineUsers.user('aiH', { realtime: false });
  const res = fetch(`${online.apiUrl}/api/ai/messages`, {
    method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${a.token}` },
    body: JSON.stringify({ content: 'Hello?', model: 'test/hang' }),
  }).then((r) => r.text()).catch(() => '');
  const start = Date.now();
  while (!hanging && Date.now() - start < 5000) await new Promise((r) => setTimeout(r, 10));
  assert.ok(hanging, 'the provider got the request');
  const t0 = Date.now();
  const exit = await online.stop();
  assert.deepEqual(exit, { code: 0, signal: null });
  assert.ok(Date.now() - t0 < 4000, 'stopped promptly');
  await res;
});
