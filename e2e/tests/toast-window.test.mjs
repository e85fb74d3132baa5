// The toast, in two real hosts under the window manager, every core busy: B's main window keeps a toast window
// ready and hidden once B has signed in, and A's messages show in it, in the bottom right corner, without taking
// the focus from the window B works in. A real click on the toast opens the conversation with A; a click on its
// close button, or its 5 seconds, only hide it, and it takes the next message again. Signing out closes it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import { busyCores, centreOf, openConversation, pressKey, screenShot, shot, signOutFromMenu, twoContacts, typeKeys, waitFor, windowLabels, windowPages, xGeometry, xInput } from '../lib/ui.mjs';

const where = await isolate(import.meta.url, { timeout: 600000, needs: ['xdotool', 'openbox'] });

const TOAST = { width: 300, height: 120 };

// The page of B's toast window (there is one, hidden, before any message comes).
const toastPage = (host) =>
  waitFor(async () => (await windowPages(host, 'notification-'))[0] ?? null, { timeout: 60000, what: 'the ready toast window' });

// The toast's X window while it is on the screen (the host's only one of the toast's size), else null.
function toastWindow(x, pid) {
  let ids = [];
  try {
    // A toast's window has no title: all the host's windows on the screen, by process.
    ids = x.xdo('search', '--onlyvisible', '--pid', pid).split('\n').filter(Boolean);
  } catch {
    return undefined; // not known: a window went while xdotool looked
  }
  for (const id of ids) {
    let g;
    try {
      g = xGeometry(x.display, id);
    } catch {
      continue; // gone meanwhile
    }
    if (g.width === TOAST.width && g.height === TOAST.height) return { id, ...g };
  }
  return null;
}

// Every window of the host on the screen, with its place and size (what a failure reports).
function screenWindows(x, pid) {
  try {
    return x.xdo('search', '--onlyvisible', '--pid', pid).split('\n').filter(Boolean).map((id) => {
      try {
        return { id, ...xGeometry(x.display, id) };
      } catch {
        return { id, gone: true };
      }
    });
  } catch (error) {
    return String(error.message ?? error);
  }
}

const toastVisibility = (page) => page.evaluate(() => ({ visibility: document.visibilityState, text: document.body.innerText })).catch((e) => String(e));

// The toast page holds the text and its window is shown (the engine says the page is visible).
const pageShows = (page, text) =>
  page.waitForFunction(
    (t) => document.visibilityState === 'visible' && document.querySelector('[data-testid=toast-description]')?.textContent === t,
    { timeout: 30000, polling: 50 },
    text,
  );

if (where.run) {
  test('the ready toast: shown in its corner without the focus, clicked, closed, reused, gone at sign-out', { timeout: 500000 }, async () => {
    const world = await startWorld();
    const x = { ...xInput(world.display.display), display: world.display.display };
    let busy = null;
    try {
      const { bob, a, b, mainA, mainB, userA, userB } = await twoContacts(world);
      const chatA = await openConversation(a, mainA, bob.username, userB.id);
      const pid = b.host.pid;
      const { label, page: toast } = await toastPage(b);
      await toast.waitForSelector('[data-testid=notification-toast]', { timeout: 60000 });
      assert.equal(await toast.evaluate(() => document.visibilityState), 'hidden', 'the ready toast is hidden');
      busy = busyCores();

      const send = async (text) => {
        await typeKeys(chatA, text);
        await pressKey(chatA, 'Enter');
      };
      const shownWith = async (text) => {
        await pageShows(toast, text);
        // It shows for 5 s: its X window is looked for at once.
        return waitFor(() => toastWindow(x, pid), { timeout: 4000, interval: 50, what: `the toast of "${text}" on the screen` }).catch(async (error) => {
          const seen = await toastVisibility(toast);
          throw new Error(`${error.message}; the toast page: ${JSON.stringify(seen)}; the host's windows on the screen: ${JSON.stringify(screenWindows(x, pid))}`);
        });
      };
      const hidden = (what) =>
        waitFor(async () => (await toast.evaluate(() => document.visibilityState)) === 'hidden' && toastWindow(x, pid) === null, { timeout: 30000, what });

      // What the pages see, for a failure's report, and the main window hearing that the toast is free again
      // (it says so once hidden): the next message is then the ready toast's.
      await toast.evaluate(() => {
        window.__pressed = [];
        for (const kind of ['mousedown', 'click']) document.addEventListener(kind, (e) => window.__pressed.push({ kind, x: e.clientX, y: e.clientY }), true);
      });
      await mainB.evaluate(() => {
        window.__clicked = [];
        window.__readies = 0;
        window.__VELMOR__.event.listen('chat-notification-clicked', (e) => window.__clicked.push(e.payload));
        window.__VELMOR__.event.listen('toast-ready', () => (window.__readies += 1));
      });
      const offered = async (count) =>
        waitFor(async () => (await mainB.evaluate(() => window.__readies)) >= count, { timeout: 30000, what: 'the toast offered again' });

      // 1. The first message shows in the ready window, in the bottom right corner, over everything, and
      // the window B works in (its main window) keeps the focus. 2. A real click on it (at once: it shows for
      // 5 s) opens B's conversation with A and hides it.
      const mainWindowB = await waitFor(() => x.windowOf(pid, '^Velmor Messenger$'), { timeout: 20000, what: "B's main window" });
      x.xdo('windowactivate', '--sync', mainWindowB);
      const active = x.xdo('getactivewindow').trim();
      await send('first toast');
      const shown = await shownWith('first toast');
      const activeWhileShown = x.xdo('getactivewindow').trim();
      const at = { x: shown.x + 100, y: shown.y + 80 };
      x.click(at);
      const screen = x.xdo('getdisplaygeometry').trim().split(/\s+/).map(Number);
      assert.equal(shown.x + shown.width, screen[0], 'at the right edge');
      assert.equal(shown.y + shown.height, screen[1], 'at the bottom edge');
      assert.equal(activeWhileShown, active, 'the toast took no focus');
      const chatB = await b.pageFor(`chat-${userA.id}`, { timeout: 60000 }).catch(async (error) => {
        const pressed = await toast.evaluate(() => window.__pressed).catch((e) => String(e));
        const clicked = await mainB.evaluate(() => window.__clicked).catch((e) => String(e));
        throw new Error(`${error.message}; the toast saw ${JSON.stringify(pressed)}; the main window heard ${JSON.stringify(clicked)}; on the screen ${JSON.stringify(screenWindows(x, pid))}; clicked at ${at.x},${at.y}`);
      });
      await hidden('the clicked toast hidden');
      assert.ok((await windowLabels(b)).includes(label), 'the toast window stays, hidden, for the next one');
      await offered(1);

      // 3. Closed again, the conversation does not hold the toasts back; the next message shows in the same
      // window, and its close button hides it without opening anything.
      const gone = new Promise((resolve) => b.browser.on('targetdestroyed', (t) => t === chatB.target() && resolve()));
      await chatB.waitForSelector('button[aria-label=Close]', { timeout: 60000 });
      await chatB.click('button[aria-label=Close]');
      await gone;
      await send('second toast');
      const again = await shownWith('second toast');
      const close = await centreOf(toast, 'button[title=Close]');
      x.click({ x: Math.round(again.x + close.x), y: Math.round(again.y + close.y) });
      await hidden('the toast hidden by its close button');
      assert.ok(!(await windowLabels(b)).some((l) => l.startsWith('chat-')), 'the close button opened no conversation');
      await offered(2);

      // 4. Left alone, it goes after its 5 seconds (bounded by the wait), and is ready once more.
      await send('third toast');
      await shownWith('third toast');
      assert.match(await toast.evaluate(() => document.querySelector('[data-testid=toast-title]').textContent), /says:$/);
      await shot(toast, 'toast-ready-shown');
      screenShot(world.display.display, 'toast-ready-screen');
      await hidden('the toast gone by itself');
      const toastsNow = (await windowLabels(b)).filter((l) => l.startsWith('notification-'));
      assert.deepEqual(toastsNow, [label], 'one toast window, the ready one, made at sign-in');

      // 5. Signing out closes it.
      await busy.stop();
      busy = null;
      await signOutFromMenu(mainB);
      await waitFor(async () => !(await windowLabels(b)).includes(label), { timeout: 30000, what: 'the ready toast closed at sign-out' });
    } finally {
      await busy?.stop();
      await world.stop();
    }
  });
}
