// Tray and close-to-tray with a real tray program (trayer) on the test's own display, clicks
// through xdotool: closing "main" hides it, a left click brings it back, "Quit" exits with 0
// after the window-state file was written.
import { strict as assert } from 'node:assert';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { invokeFrom, launchHost, sleep, waitFor } from '../lib/host-launch.mjs';

const haveTools = (() => {
  try {
    execFileSync('sh', ['-c', 'command -v trayer && command -v xdotool'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();

describe('tray icon and close-to-tray', { skip: !haveTools && 'trayer or xdotool missing' }, () => {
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
        const trayer = spawn(
          'trayer',
          ['--edge', 'top', '--align', 'left', '--widthtype', 'pixel', '--width', '64', '--height', '24', '--SetDockType', 'false'],
          { env: { ...process.env, DISPLAY: `:${d}` }, stdio: 'ignore' },
        );
        await sleep(700);
        return trayer;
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
    await sleep(300);
    assert.equal(host.exitCode, null);
    assert.deepEqual(await invokeFrom(main, 'get_profile'), { ok: true, value: null });
  });

  it('shows the main window again on a left click of the icon', async () => {
    await waitFor(
      async () => {
        xdo('mousemove', String(icon.x), String(icon.y), 'click', '1');
        await sleep(300);
        return (await invokeFrom(main, 'plugin:window|is_visible')).value === true;
      },
      { timeout: 15000, interval: 500, what: 'main shown by the tray icon' },
    );
  });

  it('quits with exit code 0 from the menu, after writing the window state', async () => {
    // Keep the main window off the tray's corner; a conversation window is open too.
    await invokeFrom(main, 'plugin:window|set_position', { value: { x: 300, y: 100 } });
    await invokeFrom(main, 'open_chat_window', { dialogWindow: 'q1', contactName: 'Q' });
    await host.pageFor('chat-q1');
    await sleep(300);
    xdo('mousemove', String(icon.x), String(icon.y), 'click', '3');
    await sleep(600);
    // "Show Window" above "Quit": the second item.
    xdo('key', 'Down', 'Down', 'Return');
    const code = await Promise.race([host.exited, sleep(15000).then(() => 'still running')]);
    assert.equal(code, 0);
    const state = JSON.parse(readFileSync(join(host.appDataDir, '.window-state.json'), 'utf8'));
    assert.equal(state.main.width, 400);
    assert.equal(state.main.height, 800);
    assert.equal(state.main.x, 300);
    // Every window's geometry is written at exit, the conversation window's included.
    assert.equal(state['chat-q1'].width, 630);
    assert.equal(state['chat-q1'].height, 530);
  });
});
