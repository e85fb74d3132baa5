// Window display options of the real host under Xvfb, driven by real X key and wheel events: the zoom keys
// and Ctrl+wheel zoom only windows that ask for them; capture protection and a frame theme, which this
// window system cannot give, are reported and the window still opens.
import { strict as assert } from 'node:assert';
import { execFileSync } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { invokeFrom, launchHost, openWindow, waitFor } from '../lib/host-launch.mjs';
import { xGeometry, xWindows } from '../lib/ui.mjs';

const zoomOf = (page) => page.evaluate(() => window.devicePixelRatio);

describe('window display options', () => {
  let host;
  let main;
  let zoomable;
  const xdo = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: `:${host.display}` } });

  // Real input for one window: pointer into it, keyboard focus on it.
  const pointAt = (title) => {
    const [id] = xWindows(`:${host.display}`, `^${title}$`);
    assert.ok(id, `an X window titled ${title}`);
    const g = xGeometry(`:${host.display}`, id);
    xdo('windowfocus', '--sync', id);
    xdo('mousemove', '--sync', String(g.x + Math.round(g.width / 2)), String(g.y + Math.round(g.height / 2)));
  };
  const keys = (...combos) => xdo('key', '--delay', '50', ...combos);
  const ctrlWheel = (button) => xdo('keydown', 'ctrl', 'click', button, 'click', button, 'keyup', 'ctrl');
  const settles = async (page, want, what) =>
    waitFor(async () => Math.abs((await zoomOf(page)) - want) < 0.01, { timeout: 5000, what: `${what}: zoom ${want}` });

  before(async () => {
    host = await launchHost();
    main = await host.pageFor('main');
    const opened = await openWindow(main, 'add-contact', 'add-contact.html', {
      title: 'Zoomable',
      width: 420,
      height: 320,
      zoomHotkeysEnabled: true,
      contentProtected: true,
      theme: 'dark',
    });
    assert.deepEqual(opened, { ok: true, value: null });
    zoomable = await host.pageFor('add-contact');
  });
  after(async () => host?.stop());

  it('keeps a window without zoom keys at its size under the keys and Ctrl+wheel', async () => {
    await waitFor(() => xWindows(`:${host.display}`, '^Velmor Messenger$').length > 0, { what: 'the main X window' });
    await main.evaluate(() => {
      window.__input = { wheel: 0, ctrlWheel: 0, ctrlKeys: [] };
      addEventListener('wheel', (e) => (e.ctrlKey ? (window.__input.ctrlWheel += 1) : (window.__input.wheel += 1)), { passive: true });
      addEventListener('keydown', (e) => e.ctrlKey && !['Control', 'Shift'].includes(e.key) && window.__input.ctrlKeys.push(e.key));
    });
    pointAt('Velmor Messenger');
    keys('ctrl+plus', 'ctrl+equal', 'ctrl+minus');
    ctrlWheel('4');
    ctrlWheel('5');
    xdo('click', '5');
    // The plain wheel turn, the last input, is the marker: the window's input reaches the host and the page
    // in order, and without zoom keys nothing of the host zooms, so once the page has it the keys and
    // Ctrl+wheel turns before it have been handled.
    await waitFor(() => main.evaluate(() => window.__input.wheel === 1), { what: 'the plain wheel turn' });
    assert.equal(await zoomOf(main), 1);
    // The page still hears the keys and plain wheel turns; Ctrl+wheel turns are the ones held back.
    assert.deepEqual(await main.evaluate(() => window.__input), { wheel: 1, ctrlWheel: 0, ctrlKeys: ['+', '=', '-'] });
  });

  it('zooms a window with zoom keys in browser steps, back with Ctrl+0, and with Ctrl+wheel', async () => {
    await waitFor(() => xWindows(`:${host.display}`, '^Zoomable$').length > 0, { what: 'the zoomable X window' });
    pointAt('Zoomable');
    keys('ctrl+plus');
    await settles(zoomable, 1.1, 'Ctrl+Plus');
    keys('ctrl+equal');
    await settles(zoomable, 1.25, 'Ctrl+=');
    keys('ctrl+minus', 'ctrl+minus', 'ctrl+minus');
    await settles(zoomable, 0.9, 'three Ctrl+Minus');
    keys('ctrl+0');
    await settles(zoomable, 1, 'Ctrl+0');
    ctrlWheel('4');
    await waitFor(async () => (await zoomOf(zoomable)) > 1.05, { timeout: 5000, what: 'Ctrl+wheel to zoom in' });
    keys('ctrl+0');
    await settles(zoomable, 1, 'Ctrl+0 after the wheel');
    // The main window was not touched by any of it.
    assert.equal(await zoomOf(main), 1);
  });

  it('reports capture protection and the frame theme as not available here, and the window works', async () => {
    await waitFor(() => /Window add-contact: contentProtected not applied: /.test(host.stderr()), {
      what: 'the capture protection report',
    });
    assert.match(host.stderr(), /Window add-contact: theme not applied: /);
    // Reported once, though the window was shown more than once.
    assert.equal(host.stderr().match(/Window add-contact: contentProtected/g).length, 1);
    assert.doesNotMatch(host.stderr(), /Window main: /);
    assert.deepEqual(await invokeFrom(zoomable, 'plugin:event|emit', { event: 'probe', payload: null }), { ok: true, value: null });
    assert.equal(host.exitCode, null);
    // The main window has no theme of its own: it follows the system's, light under a bare X server.
    assert.deepEqual(await invokeFrom(main, 'plugin:window|theme'), { ok: true, value: 'light' });
  });
});
