// A person's mouse and keyboard on a busy machine, in two real hosts under the window manager, with real X
// events (xdotool): typing that starts 300 ms after the double click that opens a conversation arrives whole
// (a first open and re-opens), every core busy; a click on a message or the "To:" line and then typing goes
// into the text box, while a selection in the list is still copied with Ctrl+C; a double click on the main
// window's title bar maximises it and another restores it, and a drag still moves it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import {
  busyCores,
  centreOf,
  contactRowPoint,
  mouseRecord,
  recordMouse,
  screenShot,
  shot,
  twoContacts,
  waitFor,
  xGeometry,
  xInput,
  xMaximizedStates,
} from '../lib/ui.mjs';
import { api } from '../lib/server-harness.mjs';
import { sleep } from '../lib/host-launch.mjs';

const where = await isolate(import.meta.url, { timeout: 900000, needs: ['xdotool', 'openbox', 'xprop'] });

const BOX = '[aria-label=Message]';
const ROUNDS = Number(process.env.VELMOR_INPUT_ROUNDS || 4);
// A person starts typing this long after the double click.
const TYPING_STARTS_MS = 300;

const boxValue = (page) => page.evaluate((box) => document.querySelector(box)?.value ?? null, BOX);

async function closeByButton(host, page) {
  const target = page.target();
  const gone = new Promise((r) => host.browser.on('targetdestroyed', (t) => t === target && r()));
  await page.click('button[aria-label=Close]');
  await gone;
}

if (where.run) {
  test('real mouse and keys: typing at once into a new window, typing after a click, the title bar', { timeout: 800000 }, async () => {
    const world = await startWorld();
    const x = xInput(world.display.display);
    let busy = null;
    try {
      const { bob, a, b, mainA, tokenB, userA, userB } = await twoContacts(world);
      const conv = await api(world.server, 'POST', '/api/conversations', { token: tokenB, body: { type: 'one_on_one', participantIds: [userA.id] } });
      const conversationId = conv.body.data.conversation.id;
      await api(world.server, 'POST', '/api/messages', { token: tokenB, body: { conversationId, content: 'hello there, a line to click on' } });
      const pid = a.host.pid;
      // Two machines on one display: the two main windows side by side, wholly on the screen.
      const mainWindow = (p) => waitFor(() => x.windowOf(p, '^Velmor Messenger$'), { timeout: 20000, what: `the main window of ${p}` });
      const mainWindowA = await mainWindow(pid);
      x.xdo('windowmove', '--sync', await mainWindow(b.host.pid), 0, 0);
      x.xdo('windowmove', '--sync', mainWindowA, 640, 40);

      // 1. Keys from 300 ms after a real double click, every core busy: the first round opens the
      // conversation for the first time, the later ones open it again.
      busy = busyCores();
      for (let round = 1; round <= ROUNDS; round++) {
        const message = `quick start ${round}: keys typed at once land whole`;
        x.xdo('windowactivate', '--sync', mainWindowA);
        const row = await contactRowPoint(mainA, bob.username);
        await recordMouse(mainA, { watch: '[data-testid=contact-row]' });
        x.click(await x.screenPoint(mainA, pid, '^Velmor Messenger$', row), 2);
        await sleep(TYPING_STARTS_MS); // the person's own pause, not a wait for the program
        await x.type(message, 40 + Math.floor(Math.random() * 31));
        const chat = await a.pageFor(`chat-${userB.id}`, { timeout: 90000 }).catch(async (error) => {
          screenShot(world.display.display, `real-input-no-window-${round}`);
          throw new Error(`round ${round}: ${error.message}; the host's pages: ${a.browser.targets().map((t) => t.url()).join(' ')}; the main window saw: ${await mouseRecord(mainA)}; active X window ${x.xdo('getactivewindow').trim()} (main ${mainWindowA})`);
        });
        if (round === 1) await shot(chat, 'real-input-conversation-first-paint');
        await waitFor(async () => (await boxValue(chat)) === message, { timeout: 30000, what: `round ${round}: the box holding "${message}"` }).catch(
          async (error) => {
            throw new Error(`${error.message}; it holds ${JSON.stringify(await boxValue(chat))}`);
          },
        );
        console.log(`round ${round}: the box holds the whole text`);
        if (round < ROUNDS) await closeByButton(a, chat);
      }
      await busy.stop();
      busy = null;

      // 2. A click on a message, on the "To:" line, on the Send button; then typing goes into the box.
      const chat = await a.pageFor(`chat-${userB.id}`);
      const chatTitle = `^${bob.username}$`;
      await chat.$eval(BOX, (el) => {
        el.value = '';
        el.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await chat.waitForFunction((box) => document.querySelector(box).value === '', {}, BOX);
      await chat.waitForSelector('[data-testid=message-item]', { timeout: 20000 });
      let typed = '';
      for (const [what, selector, label] of [
        ['a message', '[data-testid=message-item]', null],
        ['the "To:" line', 'div', `To: ${bob.username}`],
      ]) {
        x.click(await x.screenPoint(chat, pid, chatTitle, await centreOf(chat, selector, label)));
        await chat.waitForFunction((box) => document.activeElement !== document.querySelector(box), { timeout: 10000 }, BOX);
        const part = `after ${what} `;
        await x.type(part);
        typed += part;
        await waitFor(async () => (await boxValue(chat)) === typed, { timeout: 20000, what: `the keys after a click on ${what}` });
      }

      // A selection in the list is copied with Ctrl+C, and the box keeps its text.
      await chat.evaluate(() => {
        window.__copied = null;
        document.addEventListener('copy', () => (window.__copied = String(getSelection())), { once: true });
      });
      const item = await centreOf(chat, '[data-testid=message-item]');
      const word = await chat.evaluate(() => {
        const el = [...document.querySelectorAll('[data-testid=message-item]')].pop();
        const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
        let node;
        while ((node = walker.nextNode())) {
          const i = node.data.indexOf('click');
          if (i < 0) continue;
          const range = document.createRange();
          range.setStart(node, i);
          range.setEnd(node, i + 2);
          const r = range.getBoundingClientRect();
          return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
        }
        return null;
      });
      assert.ok(word, 'the word "click" in the message');
      x.click(await x.screenPoint(chat, pid, chatTitle, word ?? item), 2); // a double click selects the word
      await chat.waitForFunction(() => String(getSelection()).trim() === 'click', { timeout: 10000 });
      x.key('ctrl+c');
      await chat.waitForFunction(() => window.__copied !== null, { timeout: 10000 });
      assert.equal((await chat.evaluate(() => window.__copied)).trim(), 'click');
      assert.equal(await boxValue(chat), typed);
      await closeByButton(a, chat);

      // 3. The main window's title bar: a double click maximises, another restores, a drag moves it.
      const mainWindowOfA = mainWindowA;
      x.xdo('windowactivate', '--sync', mainWindowOfA);
      const normal = xGeometry(world.display.display, mainWindowOfA);
      const titlePoint = async () => x.screenPoint(mainA, pid, '^Velmor Messenger$', await centreOf(mainA, '.title-bar-text span'));
      const maximized = () => mainA.evaluate(() => window.__VELMOR__.plugins.window.isMaximized());
      // What the page saw of the presses goes into the message of a wait that fails.
      const titleWait = async (check, what) => {
        await waitFor(check, { timeout: 10000, what }).catch(async (error) => {
          throw new Error(`${error.message}; the main window saw: ${await mouseRecord(mainA)}`);
        });
      };
      await recordMouse(mainA);
      x.click(await titlePoint(), 2);
      await titleWait(maximized, 'the main window maximised by a double click on its title bar');
      await titleWait(() => xGeometry(world.display.display, mainWindowOfA).width > normal.width, 'the maximised size');
      await shot(mainA, 'real-input-main-maximised');
      await recordMouse(mainA);
      x.click(await titlePoint(), 2);
      await titleWait(async () => !(await maximized()), 'the main window restored by a second double click');
      await titleWait(() => xGeometry(world.display.display, mainWindowOfA).width === normal.width, 'the restored size');
      // Two double clicks in a row (four quick presses) maximise it and restore it, as they do on the desktop:
      // the third press starts a new pair. In the top left corner the title bar is under the pointer in both sizes.
      x.xdo('windowmove', '--sync', mainWindowOfA, 0, 0);
      await titleWait(() => xGeometry(world.display.display, mainWindowOfA).x === 0, 'the main window in the top left corner');
      const states = xMaximizedStates(world.display.display, mainWindowOfA);
      try {
        await titleWait(() => states.maximized.length > 0, 'the window state watched');
        await recordMouse(mainA);
        x.click(await titlePoint(), 4);
        await titleWait(() => states.maximized.join() === 'false,true,false', 'maximised and restored by two double clicks in a row');
      } finally {
        await states.stop();
      }
      assert.equal(await maximized(), false);
      await titleWait(() => xGeometry(world.display.display, mainWindowOfA).width === normal.width, 'the restored size');
      const before = xGeometry(world.display.display, mainWindowOfA);
      x.drag(await titlePoint(), Array.from({ length: 12 }, () => [10, 6]));
      await waitFor(
        () => {
          const g = xGeometry(world.display.display, mainWindowOfA);
          return g.x - before.x >= 60 && g.y - before.y >= 30;
        },
        { timeout: 10000, what: 'the main window moved by a drag of its title bar' },
      );
      assert.equal(await maximized(), false);
    } finally {
      await busy?.stop();
      await world.stop();
    }
  });
}
