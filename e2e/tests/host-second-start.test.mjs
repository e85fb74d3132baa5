// A user who keeps the messenger in the tray, with a window manager and a tray program on the display:
// the main window dragged to its place comes back there from the tray icon and from a second start of
// the program (which ends at once with 0); a frozen first process lets the second start say why it
// gives up (101); local processes holding the instance socket's slots in silence do not keep a second
// start out; after a kill -9 the next start takes the stale lock over; and with "Start minimized to
// system tray" on, a restart signs in with the main window hidden until the tray icon is clicked.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { isolate, startWorld } from '../lib/world.mjs';
import { invokeFrom, startAgain, startTrayer } from '../lib/host-launch.mjs';
import { mouseClick, newAccount, openOptions, registerViaUi, screenShot, shot, waitFor, waitSignedIn, waitText } from '../lib/ui.mjs';

const where = await isolate(import.meta.url, { timeout: 330000, needs: ['trayer', 'xdotool', 'openbox'] });

const value = async (page, op) => {
  const r = await invokeFrom(page, `plugin:window|${op}`);
  assert.equal(r.ok, true, `${op}: ${r.error}`);
  return r.value;
};
const geometry = async (page) => ({ ...(await value(page, 'outer_position')), ...(await value(page, 'outer_size')) });

if (where.run) {
  test('second start, place kept through the tray, stale lock, start minimized', { timeout: 300000 }, async () => {
    const world = await startWorld();
    const display = world.display.display;
    const xdo = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display } }).toString();
    const tray = await startTrayer(display);
    const clickIcon = () => xdo('mousemove', String(tray.icon.x), String(tray.icon.y), 'click', '1');
    try {
      const alice = newAccount('alice');
      let a = await world.host('alice');
      let main = await a.pageFor('main');
      await registerViaUi(main, alice);

      // The user drags the window by its title bar to where it should stay.
      const start = await value(main, 'outer_position');
      const grip = { x: start.x + 120, y: start.y + 14 };
      xdo('mousemove', String(grip.x), String(grip.y), 'mousedown', '1');
      for (let i = 1; i <= 10; i++) xdo('mousemove', String(grip.x + 14 * i), String(grip.y + 12 * i));
      xdo('mouseup', '1');
      await waitFor(async () => (await value(main, 'outer_position')).x !== start.x, { what: 'the window moved by its title bar' });
      // The drag is over once two looks in a row find the window in one place.
      let last = null;
      const placed = await waitFor(async () => {
        const now = await geometry(main);
        const settled = last && JSON.stringify(now) === JSON.stringify(last);
        last = now;
        return settled && now;
      }, { interval: 200, what: 'the window at rest after the drag' });
      screenShot(display, 'second-start-placed');

      // Closed to the tray by its Close button, shown again by a left click on the icon: same place and size.
      await mouseClick(main, '[aria-label=Close]');
      await waitFor(async () => (await value(main, 'is_visible')) === false, { what: 'main hidden in the tray' });
      clickIcon();
      await waitFor(async () => await value(main, 'is_visible'), { what: 'main shown by the tray icon' });
      await waitFor(async () => JSON.stringify(await geometry(main)) === JSON.stringify(placed), {
        timeout: 5000,
        what: `main back at ${JSON.stringify(placed)}`,
      }).catch(async (e) => assert.fail(`${e.message}; it is at ${JSON.stringify(await geometry(main))}`));

      // Hidden again; the user starts the program once more from the menu: the running one shows its
      // window where it was, focused, and the second process ends at once with 0.
      await mouseClick(main, '[aria-label=Close]');
      await waitFor(async () => (await value(main, 'is_visible')) === false, { what: 'main hidden again' });
      const second = await startAgain(a);
      assert.equal(second.code, 0, second.stderr);
      assert.ok(second.ms < 10000, `the second start took ${second.ms} ms`);
      assert.doesNotMatch(second.stderr, /already running/);
      await waitFor(async () => await value(main, 'is_visible'), { what: 'main shown by the second start' });
      await waitFor(async () => await value(main, 'is_focused'), { what: 'main focused by the second start' });
      assert.deepEqual(await geometry(main), placed);
      await shot(main, 'second-start-shown');
      screenShot(display, 'second-start-shown-display');
      assert.equal(a.exitCode, null);

      // Minimised: a second start brings it back unminimised.
      await mouseClick(main, '[aria-label=Minimize]');
      await waitFor(async () => await value(main, 'is_minimized'), { what: 'main minimised' });
      assert.equal((await startAgain(a)).code, 0);
      await waitFor(async () => !(await value(main, 'is_minimized')) && (await value(main, 'is_visible')), {
        what: 'main unminimised by the second start',
      });
      assert.deepEqual(await geometry(main), placed);

      // Four local processes connect to the instance socket, say nothing and connect again whenever
      // they are dropped, holding all of its slots: a second start still shows the window at once.
      const runDir = join(a.home, 'run');
      const socketPath = join(runDir, readdirSync(runDir).find((n) => n.startsWith('velmor-')));
      const holders = new Set();
      let holding = true;
      const hold = () => {
        if (!holding) return;
        const s = connect(socketPath);
        holders.add(s);
        s.on('error', () => {});
        s.on('close', () => {
          holders.delete(s);
          setImmediate(hold);
        });
      };
      try {
        for (let i = 0; i < 4; i++) hold();
        await mouseClick(main, '[aria-label=Close]');
        await waitFor(async () => (await value(main, 'is_visible')) === false, { what: 'main hidden before the held start' });
        for (let round = 0; round < 3; round++) {
          const held = await startAgain(a);
          assert.equal(held.code, 0, `round ${round}: ${held.stderr}`);
          await waitFor(async () => await value(main, 'is_visible'), { what: 'main shown by a start past the silent clients' });
          await mouseClick(main, '[aria-label=Close]');
          await waitFor(async () => (await value(main, 'is_visible')) === false, { what: 'main hidden again' });
        }
      } finally {
        holding = false;
        for (const s of holders) s.destroy();
      }
      await invokeFrom(main, 'plugin:window|show');
      await waitFor(async () => await value(main, 'is_visible'), { what: 'main shown for the frozen case' });

      // A first process that does not answer (frozen): the second start gives up after its 2 s with the
      // message and 101, and leaves the first one alone.
      a.host.kill('SIGSTOP');
      let frozen;
      try {
        frozen = await startAgain(a);
      } finally {
        a.host.kill('SIGCONT');
      }
      assert.equal(frozen.code, 101, frozen.stderr);
      assert.match(frozen.stderr, /is already running with the data directory ".*alice": only one process may use a profile at a time/);
      assert.ok(frozen.ms >= 1900, `gave up after ${frozen.ms} ms`);
      assert.equal(await value(main, 'is_visible'), true);

      // "Start minimized to system tray", set on the General page of Options.
      const options = await openOptions(a, main);
      await mouseClick(options, '[role=tab]', 'General');
      await mouseClick(options, 'label[for=start-minimized]');
      await options.waitForFunction(() => document.querySelector('#start-minimized')?.checked === true, { timeout: 20000 });
      await shot(options, 'second-start-options-general');
      await waitFor(async () => (await invokeFrom(main, 'get_settings')).value?.startup?.startMinimized === true, {
        what: 'the setting stored',
      });

      // kill -9: the lock file stays behind with a dead process in it; the next start takes it over and
      // runs, its main window hidden in the tray while its page signs in with the remembered session.
      const profileDir = join(a.appDataDir, 'profiles', 'alice');
      a = await a.restart();
      assert.ok(existsSync(join(profileDir, '.velmor-messenger.lock')));
      main = await a.pageFor('main');
      await waitSignedIn(main, 30000);
      assert.equal(await value(main, 'is_visible'), false);
      // The marker: the signed-in main screen is drawn in the hidden page, after which start-up shows
      // nothing more.
      await waitText(main, 'Add a Contact', 30000);
      assert.equal(await value(main, 'is_visible'), false, 'the main window stays hidden');
      assert.equal(a.exitCode, null);
      screenShot(display, 'second-start-minimized-display');
      clickIcon();
      await waitFor(async () => await value(main, 'is_visible'), { what: 'main shown by the tray icon after a minimized start' });
      assert.deepEqual(await geometry(main), placed);
      await shot(main, 'second-start-minimized-shown');

      // The channel of the new process answers too (the killed one's socket was taken over).
      await mouseClick(main, '[aria-label=Close]');
      await waitFor(async () => (await value(main, 'is_visible')) === false, { what: 'main hidden' });
      assert.equal((await startAgain(a)).code, 0);
      await waitFor(async () => await value(main, 'is_visible'), { what: 'main shown by a second start after the restart' });
    } finally {
      tray.kill('SIGKILL');
      await world.stop();
    }
  });
}
