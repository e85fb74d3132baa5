// The front end in the real host against velmor-server: registration, sign-out, sign-in with the
// remembered sign-in, presence at the server, a second window signed in from the session file, and the
// remembered fields at the next start of the program.
//
// The embedded front end talks to the build-time addresses (127.0.0.1:8787 and :8788 by default), so the
// server runs on exactly those ports. Run as root, the file runs itself again inside a private network
// namespace whose loopback nobody else uses; otherwise it runs here, and fails when the ports are taken.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchHost, waitFor } from '../lib/host-launch.mjs';
import { startDisplay } from '../lib/display.mjs';
import { api, startServer } from '../lib/server-harness.mjs';
import { API_PORT, HOSTED_PORT, isolate } from '../lib/world.mjs';
import { authState, clickText, shot, signOutFromMenu, text, waitText } from '../lib/ui.mjs';

const checked = (page, id) => page.$eval(`#${id}`, (el) => el.checked);
const value = (page, id) => page.$eval(`#${id}`, (el) => el.value);

const where = await isolate(import.meta.url, { timeout: 400000 });

if (where.run) {
test('register, sign out, sign in remembered, second window, next start', { timeout: 180000 }, async () => {
  const server = await startServer({ args: ['--api-port', String(API_PORT), '--hosted-port', String(HOSTED_PORT)] });
  const display = await startDisplay({ compositor: true });
  const home = mkdtempSync(join(tmpdir(), 'velmor-fe-e2e-'));
  const launch = () => launchHost({ xvfb: false, display: Number(display.display.slice(1)), home });
  let host = null;
  try {
    host = await launch();
    let main = await host.pageFor('main');
    await waitText(main, 'Get a new account');
    assert.equal(await authState(main), 'signed-out');
    await shot(main, 'signin');

    // Registration
    const stamp = Date.now().toString(36).slice(-6);
    const account = { username: `fe_${stamp}`, email: `fe_${stamp}@example.test`, password: 'secret-pass1' };
    await clickText(main, 'a', 'Get a new account');
    await waitText(main, 'Join Velmor Messenger today');
    await main.type('#register-username', account.username);
    await main.type('#register-email', account.email);
    await main.type('#register-password', account.password);
    await main.type('#register-confirmPassword', account.password);
    await shot(main, 'register');
    await clickText(main, 'button', 'Create Account');
    await waitText(main, 'Add a Contact');
    await main.waitForFunction(() => document.documentElement.dataset.authState === 'signed-in', { timeout: 20000 });
    assert.match(await text(main), new RegExp(account.username));

    // The session file is sealed at rest: no token names and no token in the clear. A token starts with
    // "eyJ" and has dots between its parts; the sealed text is base64, which has no dots but may hold "eyJ".
    const sessionFile = join(host.appDataDir, 'sb-auth.json');
    await waitFor(() => existsSync(sessionFile), { what: 'the session file' });
    const stored = readFileSync(sessionFile, 'utf8');
    assert.doesNotMatch(stored, /access_token|refresh_token|eyJ[\w-]*\./);

    // Sign out returns to the sign-in screen.
    await signOutFromMenu(main);
    assert.equal(await authState(main), 'signed-out');

    // A second session of the same account, to read the user record at the server.
    const login = await api(server, 'POST', '/api/auth/login', {
      body: { email: account.email, password: account.password, presenceStatus: 'online' },
    });
    assert.equal(login.body?.success, true, login.text);
    const token = login.body.data.token;

    // Sign in with the remembered sign-in and a chosen status.
    await main.type('#signin-email', account.email);
    await main.type('#signin-password', account.password);
    await main.click('label[for=signin-remember-password]');
    assert.equal(await checked(main, 'signin-remember-me'), true, 'Remember Me follows Remember my Password');
    await main.select('#signin-status', 'Busy');
    await clickText(main, 'button', 'Sign In');
    await waitText(main, 'Add a Contact');
    await waitText(main, '(Busy)');
    await main.waitForFunction(() => document.documentElement.dataset.authState === 'signed-in', { timeout: 20000 });
    await shot(main, 'main');
    await waitFor(
      async () => (await api(server, 'GET', '/api/auth/me', { token })).body?.data?.user?.presenceStatus === 'busy',
      { what: 'presence "busy" at the server' },
    );

    // A second window opened while signed in boots signed in from the session file.
    await main.evaluate(() => [...document.querySelectorAll('button')].find((b) => /\(Busy\)/.test(b.textContent)).click());
    await main.evaluate(() => [...document.querySelectorAll('[role=menuitem]')].find((e) => e.textContent === 'Options').click());
    const options = await host.pageFor('options');
    await options.waitForFunction(() => document.documentElement.dataset.authState === 'signed-in', { timeout: 20000 });

    // Sign out in the main window; it shows the sign-in screen again.
    await signOutFromMenu(main);

    // Next start of the program: the remembered address and password are filled in.
    await host.stop();
    host = await launch();
    main = await host.pageFor('main');
    await waitText(main, 'Get a new account');
    await main.waitForFunction((e) => document.querySelector('#signin-email')?.value === e, { timeout: 20000 }, account.email);
    assert.equal(await value(main, 'signin-password'), account.password);
    assert.equal(await checked(main, 'signin-remember-me'), true);
    assert.equal(await checked(main, 'signin-remember-password'), true);
    assert.equal(await checked(main, 'signin-auto'), true);
    assert.equal(await authState(main), 'signed-out');
  } finally {
    if (host) await host.stop();
    await display.stop();
    await server.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

// supabase-js refreshes only while a page is visible; the main window lives hidden in the tray and must
// keep its session fresh there. With short-lived access tokens the hidden window rewrites the session file.
test('a hidden main window keeps refreshing its session', { timeout: 240000 }, async () => {
  const server = await startServer({
    args: ['--api-port', String(API_PORT), '--hosted-port', String(HOSTED_PORT), '--access-token-ttl', '125'],
  });
  const display = await startDisplay({ compositor: true });
  const home = mkdtempSync(join(tmpdir(), 'velmor-fe-e2e-'));
  let host = null;
  try {
    host = await launchHost({ xvfb: false, display: Number(display.display.slice(1)), home });
    const main = await host.pageFor('main');
    await waitText(main, 'Get a new account');
    const stamp = Date.now().toString(36).slice(-6);
    await clickText(main, 'a', 'Get a new account');
    await main.type('#register-username', `fh_${stamp}`);
    await main.type('#register-email', `fh_${stamp}@example.test`);
    await main.type('#register-password', 'secret-pass1');
    await main.type('#register-confirmPassword', 'secret-pass1');
    await clickText(main, 'button', 'Create Account');
    await main.waitForFunction(() => document.documentElement.dataset.authState === 'signed-in', { timeout: 20000 });

    // "Close" hides the main window into the tray.
    await main.click('button[aria-label=Close]');
    await waitFor(async () => (await main.evaluate(() => document.visibilityState)) === 'hidden', {
      what: 'the main window hidden',
    });
    const sessionFile = join(host.appDataDir, 'sb-auth.json');
    await waitFor(() => existsSync(sessionFile), { what: 'the session file' });
    const before = readFileSync(sessionFile, 'utf8');
    await waitFor(() => readFileSync(sessionFile, 'utf8') !== before, {
      timeout: 100000,
      interval: 1000,
      what: 'a refresh while hidden',
    });
    assert.equal(await main.evaluate(() => document.visibilityState), 'hidden');
    assert.equal(await authState(main), 'signed-in');
  } finally {
    if (host) await host.stop();
    await display.stop();
    await server.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
}
