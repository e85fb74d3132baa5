// What a user does in the real program, for the end-to-end tests: read the screen, click, type with
// real key events, register, sign in and out, become contacts, open a conversation.
// Key events go through the DevTools protocol's Input.dispatchKeyEvent (puppeteer's keyboard), which the
// engine handles like keys from the window system: they reach whatever element has the focus, so a
// test that types never focuses an element itself unless a user would click it.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import os from 'node:os';
import { join } from 'node:path';
import { PNG } from 'pngjs';
import { waitFor } from './host-launch.mjs';
import { api } from './server-harness.mjs';

export const SHOTS = process.env.VELMOR_SHOTS_DIR || '';

export const text = (page) => page.evaluate(() => document.body.innerText);

// Polled on a timer, not on animation frames: a window behind another one draws no frames.
export const waitText = (page, needle, timeout = 20000) =>
  page.waitForFunction((n) => document.body.innerText.includes(n), { timeout, polling: 100 }, needle);

export const authState = (page) => page.evaluate(() => document.documentElement.dataset.authState ?? null);

// Polled on a timer: a hidden window paints no frames, so a wait on animation frames would never look again.
export const waitSignedIn = (page, timeout = 20000) =>
  page.waitForFunction(() => document.documentElement.dataset.authState === 'signed-in', { timeout, polling: 100 });

// Clicks the innermost element matching `selector` whose text is exactly `label` (a DOM click).
export const clickText = (page, selector, label) =>
  page.evaluate(
    (s, l) => {
      const el = [...document.querySelectorAll(s)].filter((e) => e.textContent.trim() === l).pop();
      if (!el) throw new Error(`no ${s} "${l}"`);
      el.click();
    },
    selector,
    label,
  );

// The centre of the first element matching `selector` (and, if given, with exactly this text), in
// page coordinates, for real mouse events.
export async function centreOf(page, selector, label) {
  const box = await page.evaluate(
    (s, l) => {
      const el = [...document.querySelectorAll(s)].filter((e) => l == null || e.textContent.trim() === l).pop();
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    },
    selector,
    label ?? null,
  );
  if (!box) throw new Error(`no ${selector}${label ? ` "${label}"` : ''}`);
  return box;
}

// A real mouse click (Input.dispatchMouseEvent) at an element's centre.
export async function mouseClick(page, selector, label, { clickCount = 1, button = 'left' } = {}) {
  const { x, y } = await centreOf(page, selector, label);
  await page.mouse.click(x, y, { clickCount, button });
}

export async function mouseDoubleClick(page, selector, label) {
  const { x, y } = await centreOf(page, selector, label);
  await page.mouse.click(x, y, { clickCount: 1 });
  await page.mouse.click(x, y, { clickCount: 2 });
}

// Types into whatever has the focus, with real key events. Enter is typed as "\n" or with pressKey.
export const typeKeys = (page, keys, { delay = 10 } = {}) => page.keyboard.type(keys, { delay });
export const pressKey = (page, key) => page.keyboard.press(key);

export async function shot(page, name) {
  if (!SHOTS) return null;
  mkdirSync(SHOTS, { recursive: true });
  const path = join(SHOTS, `${name}.png`);
  await page.screenshot({ path });
  return path;
}

// The page as the engine painted it: a screenshot decoded into pixels, with `at(x, y)` answering the
// colour { r, g, b } at a point in page coordinates (CSS pixels).
export async function pagePixels(page) {
  const png = PNG.sync.read(Buffer.from(await page.screenshot()));
  const scale = png.width / (await page.evaluate(() => window.innerWidth));
  return {
    png,
    at(x, y) {
      const i = (Math.round(y * scale) * png.width + Math.round(x * scale)) * 4;
      return { r: png.data[i], g: png.data[i + 1], b: png.data[i + 2] };
    },
  };
}

// A PNG of the whole X display (window positions, the compositor's corners), through ImageMagick's
// `import` when it is installed; for looking at the program as a user sees it. Answers the path or null.
export function screenShot(display, name) {
  if (!SHOTS) return null;
  mkdirSync(SHOTS, { recursive: true });
  const path = join(SHOTS, `${name}.png`);
  try {
    execFileSync('import', ['-display', display, '-window', 'root', path], { stdio: 'ignore' });
    return path;
  } catch {
    return null;
  }
}

// X window ids of the host's top-level windows whose title matches, through xdotool.
export function xWindows(display, title = '.') {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', title], {
      env: { ...process.env, DISPLAY: display },
      encoding: 'utf8',
    })
      .split('\n')
      .filter(Boolean);
  } catch {
    return [];
  }
}

// Types as a person does at the keyboard, through the X server (xdotool): the window whose title matches is
// activated by the window manager first, and the keys go wherever that window has its focus. "\n" is Enter.
export function xTypeInto(display, title, keys, { delay = 50 } = {}) {
  const x = xInput(display);
  x.activate(title);
  keys.split('\n').forEach((line, i) => {
    if (i > 0) x.xdo('key', '--delay', delay, 'Return');
    if (line) x.xdo('type', '--delay', delay, line);
  });
}

// The position and size of an X window: { x, y, width, height }.
export function xGeometry(display, id) {
  const out = execFileSync('xdotool', ['getwindowgeometry', '--shell', id], {
    env: { ...process.env, DISPLAY: display },
    encoding: 'utf8',
  });
  const v = Object.fromEntries(out.split('\n').filter(Boolean).map((l) => l.split('=')));
  return { x: +v.X, y: +v.Y, width: +v.WIDTH, height: +v.HEIGHT };
}

// Whether an X window is maximised, as the window manager says (xprop -spy on _NET_WM_STATE): `maximized` lists,
// oldest first, the state when the watch started and each change of it; `stop()` ends the watch.
export function xMaximizedStates(display, id) {
  const spy = spawn('xprop', ['-id', String(id), '-spy', '_NET_WM_STATE'], { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'ignore'] });
  const maximized = [];
  let rest = '';
  spy.stdout.on('data', (chunk) => {
    const lines = (rest + chunk).split('\n');
    rest = lines.pop();
    for (const line of lines) {
      if (!line.startsWith('_NET_WM_STATE')) continue;
      const now = line.includes('_NET_WM_STATE_MAXIMIZED_HORZ');
      if (maximized.at(-1) !== now) maximized.push(now);
    }
  });
  return {
    maximized,
    stop: () => (spy.exitCode === null && spy.signalCode === null ? new Promise((r) => { spy.once('exit', r); spy.kill(); }) : null),
  };
}

// A real X click (xdotool) at the centre of an element of `page`, whose window is the host's top-level window
// titled exactly `title`: the window is raised first, as a person's click on it would, and the element's
// place is read just before the click. `presses` > 1 presses there again and again, as a person double-clicks.
export async function xClick(display, title, page, selector, label, { presses = 1 } = {}) {
  const x = xInput(display);
  const id = x.activate(`^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);
  const { x: left, y: top } = await centreOf(page, selector, label);
  const at = xGeometry(display, id);
  x.click({ x: Math.round(at.x + left), y: Math.round(at.y + top) }, presses);
}

// Real X input on a test display (xdotool's XTEST events), as a person's mouse and keyboard: they go
// through the window manager and to the window that has the X focus, not to a chosen page.
export function xInput(display) {
  const env = { ...process.env, DISPLAY: display };
  const xdo = (...args) => execFileSync('xdotool', args.map(String), { env, encoding: 'utf8' });
  const windowOf = (pid, title) => {
    try {
      return xdo('search', '--all', '--onlyvisible', '--pid', pid, '--name', title).split('\n').filter(Boolean).pop() ?? null;
    } catch {
      return null;
    }
  };
  return {
    xdo,
    /** Raises and focuses the first window whose title matches `title` (a regular expression), as the window
     *  manager does for a person's click on it; returns its id. */
    activate(title) {
      // A window's title reaches the X server a moment after its page is ready: look again for a while.
      let [id] = xWindows(display, title);
      for (let tries = 0; !id && tries < 100; tries++) {
        execFileSync('sleep', ['0.1']);
        [id] = xWindows(display, title);
      }
      if (!id) throw new Error(`no window titled ${title}`);
      xdo('windowactivate', '--sync', id);
      return id;
    },
    /** The X window of host process `pid` whose title matches `title` (a regular expression), or null. */
    windowOf,
    /** Where a point of a page's window (CSS pixels of a frameless window at zoom 1) is on the screen. */
    async screenPoint(page, pid, title, { x, y }) {
      const id = windowOf(pid, title);
      if (!id) throw new Error(`no X window titled ${title} of process ${pid}`);
      const g = xGeometry(display, id);
      return { x: Math.round(g.x + x), y: Math.round(g.y + y), window: id };
    },
    /** Moves the pointer there and clicks `count` times, as quickly as a person double-clicks. The presses go
     *  out ahead of the busy processes (where the test may raise priorities), as a person's hand is not slowed
     *  by the machine's load: a stretched gap would be no double click. */
    click({ x, y }, count = 1) {
      xdo('mousemove', '--sync', x, y);
      execFileSync('nice', ['-n', '-10', 'xdotool', 'click', '--repeat', String(count), '--delay', '90', '1'], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    },
    /** Presses the left button there, moves it by `steps` (each [dx, dy]) with the button held, releases it. */
    drag({ x, y }, steps) {
      xdo('mousemove', '--sync', x, y);
      xdo('mousedown', 1);
      let at = { x, y };
      for (const [dx, dy] of steps) {
        at = { x: at.x + dx, y: at.y + dy };
        xdo('mousemove', at.x, at.y);
        execFileSync('sleep', ['0.03']);
      }
      xdo('mouseup', 1);
    },
    /** Key combinations, e.g. "ctrl+c". */
    key: (...combos) => xdo('key', '--delay', 60, ...combos),
    /** Types text into the focused window, one key every `delay` ms; resolves when the last key is sent. */
    type(text, delay = 55) {
      const child = spawn('xdotool', ['type', '--delay', String(delay), '--', text], { env, stdio: 'ignore' });
      return new Promise((resolve, reject) => {
        child.once('error', reject);
        child.once('exit', (code) => (code === 0 ? resolve() : reject(new Error(`xdotool type exited ${code}`))));
      });
    },
  };
}

// What a page saw of the mouse, for the message of a test that failed: each press, release, click and double
// click in order (its click count, buttons, where in the page and on the screen, its element, and at a release
// whether the element pressed is still in the document), the moves with a button held, the window's blur, the
// double clicks the host told it of, and the page's time of each; with `watch` (a selector), also each element
// matching it that leaves the document. `recordMouse` starts a fresh record (the listeners stay, installed
// once); `mouseRecord` answers it as text.
export const recordMouse = (page, { watch = null } = {}) =>
  page.evaluate((watched) => {
    window.__mouseRecord = [];
    window.__mouseWatched = watched;
    if (window.__mouseRecorder) return;
    window.__mouseRecorder = true;
    const name = (el) =>
      el instanceof Element
        ? `${el.tagName.toLowerCase()}${el.dataset.testid ? `[${el.dataset.testid}]` : ''}${el.hasAttribute('data-drag-region') ? '[drag]' : ''}`
        : String(el?.nodeName ?? el);
    let pressed = null;
    let heldMoves = 0;
    const note = (line) => window.__mouseRecord.push(`${Math.round(performance.now())} ${line}`);
    new MutationObserver((changes) => {
      const selector = window.__mouseWatched;
      if (!selector) return;
      let gone = 0;
      for (const change of changes) {
        for (const node of change.removedNodes) {
          if (node instanceof Element) gone += (node.matches(selector) ? 1 : 0) + node.querySelectorAll(selector).length;
        }
      }
      if (gone) note(`${gone} ${selector} left the document`);
    }).observe(document, { childList: true, subtree: true });
    for (const type of ['mousedown', 'mouseup', 'click', 'dblclick']) {
      addEventListener(
        type,
        (e) => {
          if (heldMoves) note(`${heldMoves} move(s) with a button held`);
          heldMoves = 0;
          let line = `${type} detail=${e.detail} button=${e.button} buttons=${e.buttons} client=${e.clientX},${e.clientY} screen=${e.screenX},${e.screenY} on ${name(e.target)}`;
          if (type === 'mousedown') pressed = e.target;
          if (type === 'mouseup') line += ` (pressed ${name(pressed)} ${pressed?.isConnected ? 'still in the document' : 'gone from the document'})`;
          note(line);
        },
        true,
      );
    }
    addEventListener('mousemove', (e) => {
      if (e.buttons) heldMoves += 1;
    }, true);
    addEventListener('blur', () => note('window blur'));
    window.__VELMOR__?.event.listen('velmor://double-click', (e) => note(`the host's double click at ${e.payload?.x},${e.payload?.y}`));
  }, watch);
export const mouseRecord = (page) =>
  page.evaluate(() => (window.__mouseRecord ?? ['no record']).join('; ')).catch((error) => `unreadable: ${error.message}`);

// Every core of the machine kept busy (one busy loop per core, as during a build) until `stop()`.
export function busyCores(count = os.availableParallelism?.() ?? os.cpus().length) {
  const loops = Array.from({ length: count }, () => spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
  return {
    count,
    async stop() {
      await Promise.all(
        loops.map((p) => (p.exitCode !== null || p.signalCode !== null ? null : new Promise((r) => { p.once('exit', r); p.kill('SIGKILL'); }))),
      );
    },
  };
}

let counter = 0;
// A fresh account: { username (at most 16 characters), email, password, displayName }.
export function newAccount(prefix = 'u') {
  counter += 1;
  const stamp = `${Date.now().toString(36).slice(-5)}${counter}`;
  const username = `${prefix}_${stamp}`.slice(0, 16);
  return { username, email: `${username}@example.test`, password: 'secret-pass1', displayName: username };
}

// Registers through the main window's registration screen and waits for the signed-in main screen.
export async function registerViaUi(main, account) {
  await waitText(main, 'Get a new account');
  await clickText(main, 'a', 'Get a new account');
  await waitText(main, 'Join Velmor Messenger today');
  await main.type('#register-username', account.username);
  await main.type('#register-email', account.email);
  await main.type('#register-password', account.password);
  await main.type('#register-confirmPassword', account.password);
  await clickText(main, 'button', 'Create Account');
  await waitSignedIn(main);
  await waitText(main, 'Add a Contact');
}

// Signs in through the sign-in screen (fields as the user types them).
export async function signInViaUi(main, account, { status } = {}) {
  await waitText(main, 'Get a new account');
  await main.$eval('#signin-email', (el) => el.select?.());
  await main.click('#signin-email', { clickCount: 3 });
  await main.type('#signin-email', account.email);
  await main.click('#signin-password', { clickCount: 3 });
  await main.type('#signin-password', account.password);
  if (status) await main.select('#signin-status', status);
  await clickText(main, 'button', 'Sign In');
  await waitSignedIn(main);
  await waitText(main, 'Add a Contact');
}

// Whether the contact list's section headers count `count` contacts in all.
export const listCountsAll = (page, count) =>
  page.evaluate((n) => {
    const counted = (key) =>
      Number(/\((\d+)\)/.exec(document.querySelector(`[data-testid=group-header-${key}]`)?.textContent ?? '')?.[1] ?? -1);
    return counted('online') + counted('offline') === n;
  }, count);

export async function signOutFromMenu(main) {
  await clickText(main, 'div', 'File');
  await main.waitForFunction(() =>
    [...document.querySelectorAll('[role=menuitem]')].some((e) => e.textContent.includes('Sign out')),
  );
  await main.evaluate(() =>
    [...document.querySelectorAll('[role=menuitem]')].find((e) => e.textContent.includes('Sign out')).click(),
  );
  await waitText(main, 'Get a new account');
}

// A second session of the account, for reading and arranging things at the server:
// { token, refreshToken, user }. (Its sign-in sets the account's status to `presenceStatus`.)
export async function apiSession(server, account, presenceStatus = 'online') {
  const res = await api(server, 'POST', '/api/auth/login', {
    body: { email: account.email, password: account.password, presenceStatus },
  });
  if (!res.body?.success) throw new Error(`login failed: ${res.text}`);
  return res.body.data;
}

export const apiLogin = async (server, account) => (await apiSession(server, account)).token;

// Makes two registered accounts contacts at the server (a request by `a`, accepted by `b`), the way
// their own programs would; both programs see it through their live feeds.
export async function befriend(server, a, b) {
  const sa = await apiSession(server, a);
  const sb = await apiSession(server, b);
  const ta = sa.token;
  const tb = sb.token;
  const req = await api(server, 'POST', '/api/contacts/request', { token: ta, body: { contactEmail: b.email } });
  if (!req.body?.success) throw new Error(`contact request failed: ${req.text}`);
  const pending = await api(server, 'GET', '/api/contacts/pending', { token: tb });
  const request = pending.body?.data?.requests?.find((r) => r.contactUser?.id === sa.user.id);
  if (!request) throw new Error(`no pending request: ${pending.text}`);
  const acc = await api(server, 'POST', '/api/contacts/accept', { token: tb, body: { requestId: request.id } });
  if (!acc.body?.success) throw new Error(`accept failed: ${acc.text}`);
  return { tokenA: ta, tokenB: tb, userA: sa.user, userB: sb.user };
}

// Two new users, each in a host of their own, registered through their programs and made contacts at
// the server: { alice, bob (accounts), a, b (hosts), mainA, mainB (main windows), tokenA, tokenB, userA, userB }.
// `hostOptions` gives each name's host its options (e.g. its environment).
export async function twoContacts(world, names = ['alice', 'bob'], hostOptions = {}) {
  const [alice, bob] = names.map((name) => newAccount(name));
  const a = await world.host(names[0], hostOptions[names[0]]);
  const b = await world.host(names[1], hostOptions[names[1]]);
  const mainA = await a.pageFor('main');
  const mainB = await b.pageFor('main');
  await Promise.all([registerViaUi(mainA, alice), registerViaUi(mainB, bob)]);
  return { alice, bob, a, b, mainA, mainB, ...(await befriend(world.server, alice, bob)) };
}

// Opens the conversation with a contact from the main window's list by a real double click on its row,
// and answers the conversation window's page once its conversation is resolved.
export async function openConversation(host, main, contactName, contactUserId) {
  await doubleClickContact(main, contactName);
  const chat = await host.pageFor(`chat-${contactUserId}`);
  // A busy machine may take its time to draw a new window.
  await waitSignedIn(chat, 60000);
  await chat.waitForSelector('[aria-label=Message]', { timeout: 60000 });
  return chat;
}

// Scrolls the main window's list until a row of the contact is drawn (the list draws only the rows near
// its visible part); true once it is there.
const findContactRow = (main, contactName) =>
  main.evaluate(async (n) => {
    const drawn = () => [...document.querySelectorAll('[data-testid=contact-row]')].some((r) => r.textContent.includes(n));
    const list = document.querySelector('[data-testid=contact-list]');
    if (drawn() || !list) return drawn();
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const step = Math.max(1, Math.floor(list.clientHeight * 0.8));
    for (let top = 0; top < list.scrollHeight; top += step) {
      list.scrollTop = top;
      await frame();
      if (drawn()) return true;
    }
    return false;
  }, contactName);

// The point of the contact's row in the main window's list that a person double-clicks (the row scrolled
// into view first), in page coordinates.
export async function contactRowPoint(main, contactName) {
  await waitFor(() => findContactRow(main, contactName), { timeout: 20000, what: `a row of ${contactName}` }).catch(
    async (error) => {
      // What the list showed instead, so that a failure says whether the contact was missing or not drawn.
      const shown = await main
        .evaluate(() => document.querySelector('[data-testid=contact-list]')?.innerText.replace(/\s+/g, ' ').slice(0, 600) ?? 'no list')
        .catch((e) => `unreadable: ${e.message}`);
      throw new Error(`${error.message}; the list showed: ${shown}`);
    },
  );
  return main.evaluate((n) => {
    const row = [...document.querySelectorAll('[data-testid=contact-row]')].find((r) => r.textContent.includes(n));
    row.scrollIntoView({ block: 'center' });
    const r = row.getBoundingClientRect();
    return { x: r.left + Math.min(60, r.width / 2), y: r.top + r.height / 2 };
  }, contactName);
}

// A double click on the contact's row in the main window's list (scrolled into view first).
export async function doubleClickContact(main, contactName) {
  const { x, y } = await contactRowPoint(main, contactName);
  await main.mouse.click(x, y, { clickCount: 1 });
  await main.mouse.click(x, y, { clickCount: 2 });
}

// Opens the Options window the way the user does: the status menu of the header, then "Options".
export async function openOptions(host, main) {
  await mouseClick(main, '[data-testid=user-header] button[aria-haspopup=menu]');
  await main.waitForFunction(() => [...document.querySelectorAll('[role=menuitem]')].some((e) => e.textContent.trim() === 'Options'));
  await mouseClick(main, '[role=menuitem]', 'Options');
  const options = await host.pageFor('options');
  await options.waitForFunction(() => [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Reset Defaults'), {
    timeout: 20000,
  });
  return options;
}

// The status the main window's header shows, e.g. "(Online)".
export const headerStatus = (main) =>
  main.evaluate(() => document.querySelector('[data-testid=user-header] button[aria-haspopup=menu]')?.textContent.trim() ?? null);

// The presence value of a contact's row in the contact list (its dot's tooltip), or null without a row.
export const contactPresence = (main, name) =>
  main.evaluate((n) => {
    const row = [...document.querySelectorAll('[data-testid=contact-row]')].find((r) => r.textContent.includes(n));
    return row ? (row.querySelector('[data-testid=presence-dot]')?.getAttribute('title') ?? '') : null;
  }, name);

// Waits until a contact's row shows this presence value.
export const waitContactPresence = (main, name, status, timeout = 20000) =>
  waitFor(async () => (await contactPresence(main, name)) === status, { timeout, what: `${name} shown ${status}` });

// The labels of the host's windows that have a page.
export async function windowLabels(host) {
  const labels = [];
  for (const target of host.browser.targets()) {
    if (target.type() !== 'page') continue;
    const page = await target.page().catch(() => null);
    const label = await page?.evaluate(() => window.__VELMOR_WINDOW__?.label ?? null).catch(() => null);
    if (label) labels.push(label);
  }
  return labels;
}

// The host's windows whose label starts with `prefix`, with their pages: [{ label, page }].
export async function windowPages(host, prefix) {
  const found = [];
  for (const target of host.browser.targets()) {
    if (target.type() !== 'page') continue;
    const page = await target.page().catch(() => null);
    const label = await page?.evaluate(() => window.__VELMOR_WINDOW__?.label ?? null).catch(() => null);
    if (label?.startsWith(prefix)) found.push({ label, page });
  }
  return found;
}

// The page of a toast of the host showing `text` (the ready toast window or one of its own), else null.
export async function toastSaying(host, text) {
  for (const { page } of await windowPages(host, 'notification-')) {
    const shows = await page
      .evaluate((t) => document.visibilityState === 'visible' && document.body.innerText.includes(t), text)
      .catch(() => false);
    if (shows) return page;
  }
  return null;
}

// The user record at the server, as another session reads it.
export async function serverUser(server, token) {
  const me = await api(server, 'GET', '/api/auth/me', { token });
  return me.body?.data?.user ?? null;
}

export { waitFor };

// Two new contacts (as twoContacts), each with the conversation with the other open: adds chatA, chatB.
export async function twoUsersInConversation(world, names = ['alice', 'bob'], hostOptions = {}) {
  const users = await twoContacts(world, names, hostOptions);
  const chatA = await openConversation(users.a, users.mainA, users.bob.username, users.userB.id);
  const chatB = await openConversation(users.b, users.mainB, users.alice.username, users.userA.id);
  return { ...users, chatA, chatB };
}
