// Presence and session as two users on two real hosts see them: a restart with a remembered session comes
// back online; one activity clock for all of a user's windows (input in a conversation keeps the user
// here, and brings an auto-away user back); sign-out shows the user offline to contacts at once, revokes
// the session at the server and closes the account's windows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import {
  clickText,
  headerStatus,
  mouseClick,
  newAccount,
  openConversation,
  pressKey,
  shot,
  signInViaUi,
  signOutFromMenu,
  twoContacts,
  typeKeys,
  waitContactPresence,
  waitFor,
  waitSignedIn,
  waitText,
  windowLabels,
} from '../lib/ui.mjs';
import { ANON_KEY } from '../lib/server-harness.mjs';

const where = await isolate(import.meta.url, { timeout: 330000 });

// The main window's activity clock, as the page shows it on its root element.
const clock = (main) =>
  main.evaluate(() => {
    const d = document.documentElement.dataset;
    return { status: d.presenceStatus ?? '', at: Number(d.activityAt || 0), from: d.activityFrom ?? '' };
  });

// The refresh token a sign-in or registration reply hands to the page.
function captureRefreshToken(page, pathPart) {
  return new Promise((resolve) => {
    const onResponse = async (response) => {
      if (!response.url().includes(pathPart) || response.request().method() !== 'POST') return;
      const body = await response.json().catch(() => null);
      if (!body?.data?.refreshToken) return;
      page.off('response', onResponse);
      resolve(body.data.refreshToken);
    };
    page.on('response', onResponse);
  });
}

if (where.run) {
  test('presence and session across restart, windows and sign-out', { timeout: 300000 }, async () => {
    const world = await startWorld();
    try {
      // No pause before they become contacts: the feeds join with the session and fetch what changed
      // while they were joining.
      const contacts = await twoContacts(world);
      const { alice, bob, b, mainB, userA, userB } = contacts;
      let { a, mainA } = contacts;
      // What the page reports while it signs in and out: no refused channel joins, no aborted sign-out.
      const channelErrors = [];
      const failedRequests = [];
      const watch = (page) => {
        page.on('console', (m) => /CHANNEL_ERROR/.test(m.text()) && channelErrors.push(m.text()));
        page.on('requestfailed', (r) => failedRequests.push(`${r.method()} ${r.url()} ${r.failure()?.errorText}`));
      };
      watch(mainA);
      watch(mainB);
      await waitContactPresence(mainB, alice.username, 'online');
      await waitContactPresence(mainA, bob.username, 'online');

      // A quits; the server stores "offline" once A's last connection is gone, and B sees it.
      await a.stop();
      await waitContactPresence(mainB, alice.username, 'offline');
      // A starts again with the remembered session: online in A's header and in B's list.
      a = await world.host('alice');
      mainA = await a.pageFor('main');
      watch(mainA);
      await waitSignedIn(mainA);
      await waitFor(async () => (await headerStatus(mainA)) === '(Online)', { what: "A's header online" });
      await waitContactPresence(mainB, alice.username, 'online');
      await shot(mainA, 'presence-restart-header-a');

      // One activity clock: A types in the conversation while the main window gets no input.
      const chatLabel = `chat-${userB.id}`;
      const chatA = await openConversation(a, mainA, bob.username, userB.id);
      // The auto-away timeout (5 minutes) is made 3 s in the main window's page, from the next input on.
      await mainA.evaluate(() => {
        const real = window.setTimeout.bind(window);
        window.setTimeout = (fn, ms, ...rest) => real(fn, ms === 300000 ? 3000 : ms, ...rest);
      });
      const before = await clock(mainA);
      await mouseClick(chatA, '[aria-label=Message]');
      await typeKeys(chatA, 'still here');
      await waitFor(async () => {
        const c = await clock(mainA);
        return c.from === chatLabel && c.at > before.at;
      }, { what: 'the main window counting input of the conversation' });
      // Typing on for longer than the timeout keeps A online.
      for (let i = 0; i < 4; i++) {
        await typeKeys(chatA, '.');
        await new Promise((r) => setTimeout(r, 1200));
      }
      assert.equal((await clock(mainA)).status, 'online');
      // Idle everywhere: the clock sets A away, B sees it; A's next key in the conversation brings A back.
      await waitFor(async () => (await clock(mainA)).status === 'away', { timeout: 15000, what: 'A auto-away' });
      await waitContactPresence(mainB, alice.username, 'away');
      await pressKey(chatA, 'Backspace');
      await waitFor(async () => (await clock(mainA)).status === 'online', { what: 'A back online' });
      await waitContactPresence(mainB, alice.username, 'online');

      // Sign-out with the conversation open: B sees A offline within 5 s and A's conversation closes.
      const signedOutAt = Date.now();
      await signOutFromMenu(mainA);
      await waitContactPresence(mainB, alice.username, 'offline', Math.max(500, 5000 - (Date.now() - signedOutAt)));
      await waitFor(async () => !(await windowLabels(a)).includes(chatLabel), { what: "A's conversation closed" });
      assert.equal(await mainA.$('[role=alert]'), null, 'the sign-in form shows no error after a sign-out');
      await shot(mainA, 'presence-signed-out-a');

      // Presence starts again at the next sign-in; that session's refresh token is refused after its sign-out.
      const refreshA = captureRefreshToken(mainA, '/api/auth/login');
      await signInViaUi(mainA, alice);
      await waitContactPresence(mainB, alice.username, 'online');
      const token = await refreshA;
      await signOutFromMenu(mainA);
      const refused = await fetch(`${world.server.hostedUrl}/auth/v1/token?grant_type=refresh_token`, {
        method: 'POST',
        headers: { apikey: ANON_KEY, 'Content-Type': 'application/json' },
        body: JSON.stringify({ refresh_token: token }),
      });
      assert.equal(refused.status, 400, `refresh after sign-out: ${refused.status}`);
      await waitContactPresence(mainB, alice.username, 'offline', 5000);

      // B signs out with a conversation open: it closes.
      const chatB = await openConversation(b, mainB, alice.username, userA.id);
      assert.ok(chatB);
      await signOutFromMenu(mainB);
      await waitFor(async () => !(await windowLabels(b)).includes(`chat-${userA.id}`), {
        what: "B's conversation closed",
      });
      // The server's refusal of a registration shows under its field (here: the address is taken).
      await clickText(mainB, 'a', 'Get a new account');
      await waitText(mainB, 'Join Velmor Messenger today');
      const taken = newAccount('carol');
      await mainB.type('#register-username', taken.username);
      await mainB.type('#register-email', alice.email);
      await mainB.type('#register-password', taken.password);
      await mainB.type('#register-confirmPassword', taken.password);
      await clickText(mainB, 'button', 'Create Account');
      await mainB.waitForSelector('#register-email-error', { timeout: 20000 });
      assert.equal(
        await mainB.$eval('#register-email-error', (e) => e.textContent),
        'An account with this email already exists',
      );
      await shot(mainB, 'presence-register-refused-b');

      assert.deepEqual(channelErrors, []);
      assert.deepEqual(failedRequests.filter((r) => r.includes('/auth/v1/logout')), []);
    } finally {
      await world.stop();
    }
  });
}
