// Starts a velmor-server on free loopback ports with its own temporary data directory, and small helpers
// for talking to it: the REST API, a supabase-js client, and bounded waits.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { serverBinary as SERVER_BIN } from './paths.mjs';
import { sleep, waitFor as poll } from './wait.mjs';

export { SERVER_BIN, sleep, WebSocket };
export const ANON_KEY = 'velmor-local-anon-key';

// `wrap` is a command that runs the server (e.g. in a namespace of its own): it gets the data folder,
// then the server's command line, and must exec the latter so that the child is the server itself.
// `binary` is another build of the server (a benchmark's before/after comparison).
export async function startServer({ args = [], env = {}, dataDir, wrap = [], binary = SERVER_BIN } = {}) {
  const dir = dataDir ?? mkdtempSync(path.join(tmpdir(), 'velmor-server-'));
  const argv = [binary, '--data-dir', dir, '--host', '127.0.0.1', '--api-port', '0', '--hosted-port', '0',
    '--password-cost', 'minimal', '--enable-test-routes', ...args];
  const command = wrap.length ? [...wrap, dir, ...argv] : argv;
  const child = spawn(command[0], command.slice(1), { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const urls = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`server did not start in 10 s\n${stdout}\n${stderr}`)), 10000);
    child.stdout.on('data', (d) => {
      stdout += d;
      const api = stdout.match(/api listening on (http:\/\/\S+)/);
      const hosted = stdout.match(/hosted listening on (http:\/\/\S+)/);
      if (api && hosted) {
        clearTimeout(timer);
        resolve({ apiUrl: api[1], hostedUrl: hosted[1] });
      }
    });
    child.once('error', (e) => {
      clearTimeout(timer);
      reject(new Error(`cannot start ${binary} (set VELMOR_SERVER_BIN): ${e.message}`));
    });
    exited.then(({ code }) => {
      clearTimeout(timer);
      reject(new Error(`server exited with ${code}\n${stderr}`));
    });
  });
  const server = {
    ...urls,
    dataDir: dir,
    child,
    exited,
    get stderr() { return stderr; },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const r = await Promise.race([exited, sleep(5000).then(() => null)]);
      if (!r) { child.kill('SIGKILL'); await exited; }
      if (!dataDir) rmSync(dir, { recursive: true, force: true });
      return r;
    },
  };
  return server;
}

// Calls the REST API; returns {status, body (parsed JSON or null), text, headers}.
export async function api(server, method, pathName, { body, token, rawBody, headers = {} } = {}) {
  const h = { ...headers };
  if (token) h.Authorization = `Bearer ${token}`;
  let payload;
  if (rawBody !== undefined) { payload = rawBody; h['Content-Type'] ??= 'application/json'; }
  else if (body !== undefined) { payload = JSON.stringify(body); h['Content-Type'] = 'application/json'; }
  const res = await fetch(server.apiUrl + pathName, { method, headers: h, body: payload });
  const text = await res.text();
  let parsed = null;
  try { parsed = text ? JSON.parse(text) : null; } catch { parsed = null; }
  return { status: res.status, body: parsed, text, headers: res.headers };
}

let counter = 0;
export async function registerUser(server, name) {
  counter += 1;
  const username = `${name}${counter}`.slice(0, 19);
  const res = await api(server, 'POST', '/api/auth/register', {
    body: { username, email: `${username}@example.test`, password: 'secret-pass', displayName: name },
  });
  if (res.status !== 201 || !res.body?.success) throw new Error(`register failed: ${res.text}`);
  return { ...res.body.data, email: `${username}@example.test`, password: 'secret-pass' };
}

// Many contacts for one user, written straight into the server's database (far quicker than the API):
// users "seed-<i>" named "Contact 00000", "Contact 00001", ..., the even ones present ("online") and the odd
// ones absent, every third with a personal message, each an accepted contact both ways.
export function seedContacts(server, ownerId, count) {
  const script = `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], timeout=30)
owner, n = sys.argv[2], int(sys.argv[3])
t = '2026-01-01T00:00:00.000Z'
db.executemany("INSERT INTO users (id, email, username, display_name, personal_message, presence_status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
  [(f'seed-{i}', f'seed{i}@seed.test', f'seed_{i}', f'Contact {i:05d}', 'a personal message' if i % 3 == 0 else '', 'online' if i % 2 == 0 else 'offline', t, t) for i in range(n)])
db.executemany("INSERT INTO contacts (id, user_id, contact_user_id, status, created_at, updated_at) VALUES (?, ?, ?, 'accepted', ?, ?)",
  [(f'k-{i}', owner, f'seed-{i}', t, t) for i in range(n)] + [(f'r-{i}', f'seed-{i}', owner, t, t) for i in range(n)])
db.commit()
`;
  execFileSync('python3', ['-c', script, path.join(server.dataDir, 'velmor.db'), ownerId, String(count)], { stdio: 'inherit' });
}

export function makeClient(server, options = {}) {
  return createClient(server.hostedUrl, ANON_KEY, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false, ...options.auth },
    realtime: { transport: WebSocket, ...options.realtime },
  });
}

// A signed-in supabase-js client for a user registered through the API.
export async function signedInClient(server, account) {
  const client = makeClient(server);
  const { error } = await client.auth.setSession({ access_token: account.token, refresh_token: account.refreshToken });
  if (error) throw error;
  return client;
}

// Resolves with the value once check() returns something truthy: the server tests poll what their
// clients collected, so closely and for a shorter time than the host tests.
export const waitFor = (check, options = {}) => poll(check, { timeout: 5000, interval: 10, ...options });

// Subscribes and resolves with the channel once SUBSCRIBED, or rejects with the reported status.
export function subscribe(channel, timeout = 5000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`subscribe timed out: ${channel.topic}`)), timeout);
    channel.subscribe((status, err) => {
      if (status === 'SUBSCRIBED') { clearTimeout(timer); resolve(channel); }
      else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') {
        clearTimeout(timer);
        reject(new Error(`${status}: ${err?.message ?? ''}`));
      }
    });
  });
}

export async function closeClient(client) {
  await client.removeAllChannels();
  client.realtime.disconnect();
}
