// Tray and close-to-tray with a real tray program (trayer) on the test's own display, clicks
// through xdotool: closing "main" hides it, a left click brings it back, "Quit" exits with 0
// after the window-state file was written.
import { strict as assert } from 'node:assert';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { invokeFrom, launchHost, sleep, startTrayer, waitFor } from '../lib/host-launch.mjs';
import { needs } from '../lib/tools.mjs';

needs('trayer', 'xdotool');

// Holds a write lease on the file named by its argument until killed (SIGIO of a lease break
// ignored), and says "leased" once it holds it.
const LEASE_HOLDER = `
import fcntl, os, signal, sys, time
signal.signal(signal.SIGIO, signal.SIG_IGN)
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.fcntl(fd, getattr(fcntl, 'F_SETLEASE', 1024), fcntl.F_WRLCK)
print('leased', flush=True)
time.sleep(120)
`;

describe('tray icon and close-to-tray', () => {
  let host;
  let main;
  let display;
  const xdo = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: `:${display}` } }).toString();
  // trayer sits in the top left corner; the host's icon is its first (only) icon.
  const icon = { x: 12, y: 12 };

  before(async () => {
    host = await launchHost({
      beforeHost: async ({ display: d }) => {
        display = d;
        return startTrayer(d);
      },
    });
    main = await host.pageFor('main');
  });

  after(async () => {
    await host?.stop();
  });

  it('hides the main window on close and keeps running', async () => {
    assert.deepEqual(await invokeFrom(main, 'plugin:window|is_visible'), { ok: true, value: true });
    await invokeFrom(main, 'plugin:window|close');
    await waitFor(async () => (await invokeFrom(main, 'plugin:window|is_visible')).value === false, { what: 'main hidden' });
    // A call answered after the close is the marker: the process is still there to answer it.
    assert.deepEqual(await invokeFrom(main, 'get_profile'), { ok: true, value: null });
    assert.equal(host.exitCode, null);
  });

  it('shows the main window again on a left click of the icon', async () => {
    await waitFor(
      async () => {
        xdo('mousemove', String(icon.x), String(icon.y), 'click', '1');
        const shown = async () => (await invokeFrom(main, 'plugin:window|is_visible')).value === true;
        return waitFor(shown, { timeout: 1500, what: 'main shown' }).catch(() => false);
      },
      { timeout: 15000, interval: 500, what: 'main shown by the tray icon' },
    );
  });

  it('quits with exit code 0 from the menu, after writing the window state, while a read is blocked', async () => {
    // Keep the main window off the tray's corner; a conversation window is open too.
    await invokeFrom(main, 'plugin:window|set_position', { value: { x: 300, y: 100 } });
    await invokeFrom(main, 'open_chat_window', { dialogWindow: 'q1', contactName: 'Q' });
    const chat = await host.pageFor('chat-q1');
    // A file under a write lease: opening it for reading waits until the holder lets go (the
    // kernel's lease break time, 45 s), so the read task of the host is stuck in the system.
    const file = join(host.home, 'leased.wav');
    writeFileSync(file, 'RIFF');
    const holder = spawn('python3', ['-c', LEASE_HOLDER, file], { stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      await new Promise((resolve, reject) => {
        holder.stdout.once('data', resolve);
        holder.once('exit', (c) => reject(new Error(`lease holder ended with ${c}`)));
      });
      await chat.evaluate((p) => {
        window.__blockedRead = window.__VELMOR__.core.invoke('read_file_bytes', { path: p }).then(() => 'read', String);
      }, file);
      // A later call of the same window is answered (error or not) while the read still waits: the read is
      // stuck in the system, not merely queued.
      await invokeFrom(chat, 'get_profile');
      assert.equal(await chat.evaluate(() => Promise.race([window.__blockedRead, Promise.resolve('blocked')])), 'blocked');
      const menus = () => xdo('search', '--onlyvisible', '--classname', '.').split('\n').filter(Boolean).length;
      const before = menus();
      xdo('mousemove', String(icon.x), String(icon.y), 'click', '3');
      await waitFor(() => menus() > before, { timeout: 10000, what: 'the tray menu on the display' });
      // "Show Window" above "Quit": the second item.
      xdo('key', 'Down', 'Down', 'Return');
      const code = await Promise.race([host.exited, sleep(3000).then(() => 'still running 3 s after Quit')]);
      assert.equal(code, 0);
    } finally {
      holder.kill('SIGKILL');
    }
    const state = JSON.parse(readFileSync(join(host.appDataDir, '.window-state.json'), 'utf8'));
    assert.equal(state.main.width, 400);
    assert.equal(state.main.height, 800);
    assert.equal(state.main.x, 300);
    // Every window's geometry is written at exit, the conversation window's included.
    assert.equal(state['chat-q1'].width, 630);
    assert.equal(state['chat-q1'].height, 530);
  });
});
