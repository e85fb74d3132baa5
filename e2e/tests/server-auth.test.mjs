// Accounts and the hosted session against a real velmor-server, with the unmodified supabase-js client.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { startServer, api, registerUser, makeClient, signedInClient, ANON_KEY } from '../lib/server-harness.mjs';

let server;
before(async () => { server = await startServer(); });
after(async () => { await server?.stop(); });

function b64url(s) { return Buffer.from(s).toString('base64url'); }
function signJwt(claims, secret) {
  const head = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
  const body = b64url(JSON.stringify(claims));
  const sig = createHmac('sha256', secret).update(`${head}.${body}`).digest('base64url');
  return `${head}.${body}.${sig}`;
}

test('register, sign in and read the current user over /api', async () => {
  const reg = await api(server, 'POST', '/api/auth/register', {
    body: { username: 'alice_1', email: 'alice@example.test', password: 'secret-pass', displayName: 'Alice' },
  });
  assert.equal(reg.status, 201);
  assert.equal(reg.body.success, true);
  const { token, refreshToken, user } = reg.body.data;
  assert.ok(token && refreshToken);
  for (const key of ['id', 'email', 'username', 'displayName', 'personalMessage', 'displayPictureUrl', 'presenceStatus'])
    assert.ok(key in user, `user has ${key}`);
  assert.equal(user.displayName, 'Alice');

  const login = await api(server, 'POST', '/api/auth/login', {
    body: { email: 'ALICE@example.test', password: 'secret-pass', presenceStatus: 'busy' },
  });
  assert.equal(login.status, 200);
  assert.equal(login.body.data.user.presenceStatus, 'busy');
  assert.equal(login.body.data.user.id, user.id);

  const me = await api(server, 'GET', '/api/auth/me', { token: login.body.data.token });
  assert.equal(me.status, 200);
  assert.equal(me.body.data.user.presenceStatus, 'busy');
  assert.equal(me.body.data.user.email, 'alice@example.test');
});

test('bad input gets a clear error and stores nothing', async () => {
  const existing = await registerUser(server, 'taken');
  const cases = [
    { name: 'malformed JSON', rawBody: '{"username":', status: 400, error: 'Request body is not valid JSON' },
    { name: 'not an object', rawBody: '[]', status: 400, error: 'Request body must be a JSON object' },
    { name: 'missing email', body: { username: 'nobody1', password: 'secret-pass' }, status: 400, error: 'email is required' },
    { name: 'wrong type', body: { username: 42, email: 'n@example.test', password: 'secret-pass' }, status: 400, error: 'username must be a string' },
    { name: 'short username', body: { username: 'ab', email: 'n@example.test', password: 'secret-pass' }, status: 400, error: 'Username must be at least 3 characters' },
    { name: 'bad characters', body: { username: 'a b c', email: 'n@example.test', password: 'secret-pass' }, status: 400, error: 'Username can only contain letters, numbers, hyphens, and underscores' },
    { name: 'bad email', body: { username: 'nobody2', email: 'no-at-sign', password: 'secret-pass' }, status: 400, error: 'Please enter a valid email address' },
    { name: 'short password', body: { username: 'nobody3', email: 'n@example.test', password: '123' }, status: 400, error: 'Password must be at least 6 characters' },
    // The upper limits are counted in characters, as the registration form counts them: 20 and 50 are refused.
    { name: 'username of 20', body: { username: 'u'.repeat(20), email: 'n@example.test', password: 'secret-pass' }, status: 400, error: 'Username must be less than 20 characters' },
    { name: 'password of 50', body: { username: 'nobody5', email: 'n@example.test', password: 'é'.repeat(50) }, status: 400, error: 'Password must be less than 50 characters' },
    { name: 'short non-ASCII password', body: { username: 'nobody6', email: 'n@example.test', password: 'ééé' }, status: 400, error: 'Password must be at least 6 characters' },
    { name: 'duplicate email', body: { username: 'nobody4', email: existing.email.toUpperCase(), password: 'secret-pass' }, status: 409, error: 'An account with this email already exists' },
    { name: 'duplicate username', body: { username: existing.user.username.toUpperCase(), email: 'new@example.test', password: 'secret-pass' }, status: 409, error: 'Username is already taken' },
  ];
  for (const c of cases) {
    const res = await api(server, 'POST', '/api/auth/register', { body: c.body, rawBody: c.rawBody });
    assert.equal(res.status, c.status, c.name);
    assert.deepEqual(res.body, { success: false, error: c.error }, c.name);
  }
  // none of the refused registrations created an account
  for (const email of ['n@example.test', 'new@example.test']) {
    const res = await api(server, 'POST', '/api/auth/login', { body: { email, password: 'secret-pass' } });
    assert.equal(res.status, 401);
  }

  // the longest accepted: 19 and 49 characters (the password 98 bytes)
  const longest = await api(server, 'POST', '/api/auth/register', {
    body: { username: 'l'.repeat(19), email: 'longest@example.test', password: 'é'.repeat(49) },
  });
  assert.equal(longest.status, 201, longest.text);

  const big = await api(server, 'POST', '/api/auth/register', { rawBody: JSON.stringify({ username: 'x'.repeat(2 << 20) }) });
  assert.equal(big.status, 413);
  assert.equal(big.body.success, false);
  assert.match(big.body.error, /too large/);

  const badStatus = await api(server, 'POST', '/api/auth/login', {
    body: { email: existing.email, password: existing.password, presenceStatus: 'sleeping' },
  });
  assert.equal(badStatus.status, 400);
});

test('unknown address and wrong password give the same answer', async () => {
  const u = await registerUser(server, 'pwcheck');
  const wrong = await api(server, 'POST', '/api/auth/login', { body: { email: u.email, password: 'not-the-one' } });
  const unknown = await api(server, 'POST', '/api/auth/login', { body: { email: 'ghost@example.test', password: 'not-the-one' } });
  assert.equal(wrong.status, 401);
  assert.deepEqual(wrong.body, unknown.body);
  assert.deepEqual(wrong.body, { success: false, error: 'Invalid email or password' });
});

test('expired, forged and missing tokens are refused', async () => {
  const u = await registerUser(server, 'tokens');
  const secret = readFileSync(path.join(server.dataDir, 'jwt-secret'), 'utf8').trim();
  const claims = JSON.parse(Buffer.from(u.token.split('.')[1], 'base64url').toString());
  const now = Math.floor(Date.now() / 1000);
  const expired = signJwt({ ...claims, iat: now - 7200, exp: now - 3600 }, secret);
  const forged = signJwt({ ...claims }, 'not-the-server-secret-not-the-server-secret');
  const algNone = `${b64url('{"alg":"none"}')}.${b64url(JSON.stringify(claims))}.`;
  const cases = [
    ['no token', undefined, 'Authentication required'],
    ['expired', expired, 'Access token has expired'],
    ['forged', forged, 'Invalid access token'],
    ['alg none', algNone, 'Invalid access token'],
    ['garbage', 'abc.def', 'Invalid access token'],
    ['anon key', ANON_KEY, 'Invalid access token'],
  ];
  for (const [name, token, error] of cases) {
    const res = await api(server, 'GET', '/api/auth/me', { token });
    assert.equal(res.status, 401, name);
    assert.deepEqual(res.body, { success: false, error }, name);
  }
  // The hosted endpoint refuses them too.
  const client = makeClient(server);
  const { error } = await client.auth.getUser(forged);
  assert.ok(error, 'forged token refused by /auth/v1/user');
});

test('setSession, refresh and sign-out with supabase-js', async () => {
  const u = await registerUser(server, 'session');
  const client = makeClient(server);
  const events = [];
  client.auth.onAuthStateChange((event) => events.push(event));
  const set = await client.auth.setSession({ access_token: u.token, refresh_token: u.refreshToken });
  assert.equal(set.error, null);
  assert.equal(set.data.user.id, u.user.id);
  assert.equal(set.data.user.email, u.email);
  assert.ok(events.includes('SIGNED_IN'));

  const refreshed = await client.auth.refreshSession();
  assert.equal(refreshed.error, null);
  assert.notEqual(refreshed.data.session.refresh_token, u.refreshToken);
  assert.ok(events.includes('TOKEN_REFRESHED'));
  // The new access token works against /api.
  const me = await api(server, 'GET', '/api/auth/me', { token: refreshed.data.session.access_token });
  assert.equal(me.body.data.user.id, u.user.id);

  // A refresh token the server never issued is refused.
  const replay = await fetch(`${server.hostedUrl}/auth/v1/token?grant_type=refresh_token`, {
    method: 'POST', headers: { apikey: ANON_KEY, 'Content-Type': 'application/json' },
    body: JSON.stringify({ refresh_token: 'made-up-token' }),
  });
  assert.equal(replay.status, 400);

  const out = await client.auth.signOut();
  assert.equal(out.error, null);
  assert.ok(events.includes('SIGNED_OUT'));
  const after = await api(server, 'GET', '/api/auth/me', { token: refreshed.data.session.access_token });
  assert.equal(after.status, 401);
  assert.equal(after.body.error, 'Session has ended');
  const again = await makeClient(server).auth.refreshSession({ refresh_token: refreshed.data.session.refresh_token });
  assert.ok(again.error, 'refresh token of a signed-out session is refused');
});

test('an expired access token in setSession is renewed through the refresh token', async () => {
  const u = await registerUser(server, 'expired');
  const secret = readFileSync(path.join(server.dataDir, 'jwt-secret'), 'utf8').trim();
  const claims = JSON.parse(Buffer.from(u.token.split('.')[1], 'base64url').toString());
  const now = Math.floor(Date.now() / 1000);
  const expired = signJwt({ ...claims, iat: now - 7200, exp: now - 3600 }, secret);
  const client = makeClient(server);
  const { data, error } = await client.auth.setSession({ access_token: expired, refresh_token: u.refreshToken });
  assert.equal(error, null);
  assert.notEqual(data.session.access_token, expired);
  assert.equal(data.user.id, u.user.id);
});

test('the token endpoint answers the session shape, also for a concurrent refresh', async () => {
  const u = await registerUser(server, 'reuse');
  const refresh = (token) => fetch(`${server.hostedUrl}/auth/v1/token?grant_type=refresh_token`, {
    method: 'POST', headers: { apikey: ANON_KEY, 'Content-Type': 'application/json' },
    body: JSON.stringify({ refresh_token: token }),
  }).then(async (r) => ({ status: r.status, body: await r.json() }));
  const first = await refresh(u.refreshToken);
  assert.equal(first.status, 200);
  for (const key of ['access_token', 'refresh_token', 'expires_in', 'expires_at', 'user']) assert.ok(key in first.body, key);
  assert.equal(first.body.token_type, 'bearer');
  // Within the grace interval a concurrent refresh (another window) still succeeds.
  const concurrent = await refresh(u.refreshToken);
  assert.equal(concurrent.status, 200);
});

test('hosted endpoints need the public client key', async () => {
  const res = await fetch(`${server.hostedUrl}/auth/v1/user`, { headers: { Authorization: 'Bearer x' } });
  assert.equal(res.status, 401);
  const body = await res.json();
  assert.equal(body.msg, 'Invalid API key');
  const onApi = await api(server, 'GET', '/auth/v1/user');
  assert.equal(onApi.status, 404);
});

test('CORS for the application origin and the development server only', async () => {
  for (const origin of ['app://localhost', 'http://localhost:1420', 'http://127.0.0.1:1420']) {
    const pre = await fetch(`${server.apiUrl}/api/auth/login`, {
      method: 'OPTIONS',
      headers: { Origin: origin, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'content-type, authorization' },
    });
    assert.equal(pre.status, 204, origin);
    assert.equal(pre.headers.get('access-control-allow-origin'), origin);
    const allowed = pre.headers.get('access-control-allow-headers');
    for (const h of ['authorization', 'apikey', 'x-client-info', 'content-type', 'x-supabase-api-version'])
      assert.ok(allowed.includes(h), h);
  }
  const hostedPre = await fetch(`${server.hostedUrl}/auth/v1/token?grant_type=refresh_token`, {
    method: 'OPTIONS', headers: { Origin: 'app://localhost', 'Access-Control-Request-Method': 'POST' },
  });
  assert.equal(hostedPre.status, 204);
  const evil = await fetch(`${server.apiUrl}/api/auth/login`, {
    method: 'OPTIONS', headers: { Origin: 'http://evil.example', 'Access-Control-Request-Method': 'POST' },
  });
  assert.equal(evil.status, 403);
  assert.equal(evil.headers.get('access-control-allow-origin'), null);
  const get = await fetch(`${server.apiUrl}/api/auth/me`, { headers: { Origin: 'app://localhost' } });
  assert.equal(get.headers.get('access-control-allow-origin'), 'app://localhost');
});

test('the signing secret is generated once, owner-only, and survives a restart', async () => {
  const file = path.join(server.dataDir, 'jwt-secret');
  assert.equal(statSync(file).mode & 0o777, 0o600);
  const u = await registerUser(server, 'restart');
  const dir = server.dataDir;
  const again = await startServer({ dataDir: dir });
  try {
    const me = await api(again, 'GET', '/api/auth/me', { token: u.token });
    assert.equal(me.status, 200);
    assert.equal(me.body.data.user.id, u.user.id);
  } finally {
    await again.stop();
  }
});

test('SIGTERM shuts the server down cleanly', async () => {
  const s = await startServer();
  const r = await s.stop();
  assert.deepEqual(r, { code: 0, signal: null });
});

test('unknown routes answer in the envelope', async () => {
  const res = await api(server, 'GET', '/api/nothing-here');
  assert.equal(res.status, 404);
  assert.equal(res.body.success, false);
  assert.ok(res.body.error);
  const wrongMethod = await api(server, 'DELETE', '/api/auth/login');
  assert.equal(wrongMethod.status, 405);
  const signedIn = await signedInClient(server, await registerUser(server, 'envelope'));
  assert.ok(signedIn);
});

test('one listener serves both origins when only --api-port is given', async () => {
  const { spawn } = await import('node:child_process');
  const { mkdtempSync, rmSync } = await import('node:fs');
  const { tmpdir } = await import('node:os');
  const { SERVER_BIN } = await import('../lib/server-harness.mjs');
  const dir = mkdtempSync(path.join(tmpdir(), 'velmor-single-'));
  const child = spawn(SERVER_BIN, ['--data-dir', dir, '--api-port', '0', '--password-cost', 'minimal'], { stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    let out = '';
    const lines = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no addresses: ${out}`)), 10000);
      child.stdout.on('data', (d) => {
        out += d;
        const api = out.match(/api listening on (\S+)/);
        const hosted = out.match(/hosted listening on (\S+)/);
        if (api && hosted) { clearTimeout(timer); resolve({ apiUrl: api[1], hostedUrl: hosted[1] }); }
      });
    });
    assert.equal(lines.apiUrl, lines.hostedUrl);
    const single = { apiUrl: lines.apiUrl, hostedUrl: lines.hostedUrl };
    const u = await registerUser(single, 'single');
    const res = await fetch(`${single.hostedUrl}/auth/v1/user`, { headers: { apikey: ANON_KEY, Authorization: `Bearer ${u.token}` } });
    assert.equal(res.status, 200);
    assert.equal((await res.json()).id, u.user.id);
  } finally {
    if (child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await exited;
    }
    rmSync(dir, { recursive: true, force: true });
  }
});
