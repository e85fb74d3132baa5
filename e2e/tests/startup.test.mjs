import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { launchHost } from '../lib/host-launch.mjs';

describe('start-up', () => {
  let host;
  before(async () => {
    host = await launchHost({ args: ['--minimized', '--some-unknown-flag'] });
  });
  after(async () => host?.stop());

  it('shows the embedded index.html in the main window', async () => {
    const page = await host.pageWhere((url) => url.startsWith('app://localhost/index.html'));
    assert.equal(await page.title(), 'Velmor Messenger');
    const info = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      background: document.documentElement.getAttribute('style'),
      root: !!document.getElementById('root'),
      width: window.innerWidth,
      height: window.innerHeight,
      bridge: typeof window.__VELMOR__?.core?.invoke,
      label: window.__VELMOR__?.window?.label,
    }));
    assert.deepEqual(info, {
      lang: 'en',
      background: 'background: transparent;',
      root: true,
      width: 400,
      height: 800,
      bridge: 'function',
      label: 'main',
    });
  });

  it('serves the table with content types and 404 for unknown paths', async () => {
    const page = await host.pageWhere((url) => url.startsWith('app://localhost/index.html'));
    const results = await page.evaluate(async () => {
      const get = (path) =>
        new Promise((resolve) => {
          const xhr = new XMLHttpRequest();
          xhr.open('GET', path);
          xhr.onload = () => resolve({ status: xhr.status, type: xhr.getResponseHeader('content-type') });
          xhr.onerror = () => resolve({ status: 'error' });
          xhr.send();
        });
      const script = document.querySelector('script[type="module"]').getAttribute('src');
      return {
        page: await get('/index.html?x=1#y'),
        script: await get(script),
        missing: await get('/no-such-file.js'),
        caseDiffers: await get('/INDEX.html'),
      };
    });
    assert.equal(results.page.status, 200);
    assert.match(results.page.type, /^text\/html/);
    assert.match(results.script.type, /^text\/javascript/);
    assert.notEqual(results.missing.status, 200);
    assert.notEqual(results.caseDiffers.status, 200);
  });

  it('hands new-window link clicks to the opener and leaves other clicks to the page', async () => {
    const page = await host.pageWhere((url) => url.startsWith('app://localhost/index.html'));
    const cases = [
      { name: 'plain click, _blank, https', href: 'https://example.org/a', target: '_blank', mods: [], opened: true },
      { name: 'Alt held', href: 'https://example.org/b', target: '_blank', mods: ['Alt'], opened: false },
      { name: 'Ctrl held, no target', href: 'http://example.org/c', target: '', mods: ['Control'], opened: true },
      { name: 'Shift held, mailto', href: 'mailto:ann@example.org', target: '', mods: ['Shift'], opened: true },
      { name: 'tel, _blank', href: 'tel:+1555', target: '_blank', mods: [], opened: true },
      { name: 'other scheme', href: 'ftp://example.org/d', target: '_blank', mods: [], opened: false },
      { name: 'plain click, no target', href: '#here', target: '', mods: [], opened: false },
      { name: 'handled by the page', href: 'https://example.org/e', target: '_blank', mods: [], opened: false, handled: true },
    ];
    for (const c of cases) {
      await page.evaluate((c) => {
        window.__opened = [];
        const core = window.__VELMOR__.core;
        if (!core.__real) {
          core.__real = core.invoke;
          core.invoke = (cmd, args) => {
            if (cmd === 'plugin:opener|open_url') {
              window.__opened.push(args.url);
              return Promise.resolve(null);
            }
            return core.__real(cmd, args);
          };
        }
        document.getElementById('probe-link')?.remove();
        const a = document.createElement('a');
        a.id = 'probe-link';
        a.href = c.href;
        if (c.target) a.target = c.target;
        a.textContent = 'probe link';
        a.style.cssText = 'position:fixed;left:10px;top:300px;z-index:99999;font-size:20px;background:#fff';
        if (c.handled) a.addEventListener('click', (e) => e.preventDefault());
        // Keep the window on its page for clicks the opener leaves alone; this listener runs after
        // the opener's, so it does not hide the click from it.
        else if (!c.opened) window.addEventListener('click', (e) => e.preventDefault(), { once: true });
        document.body.appendChild(a);
      }, c);
      for (const m of c.mods) await page.keyboard.down(m);
      await page.click('#probe-link');
      for (const m of c.mods) await page.keyboard.up(m);
      const state = await page.evaluate(() => ({ opened: window.__opened, url: location.href }));
      assert.deepEqual(state.opened, c.opened ? [new URL(c.href).href] : [], c.name);
      assert.match(state.url, /^app:\/\/localhost\/index\.html/, c.name);
    }
  });

  it('opens a frameless 400 x 800 window', () => {
    const ids = execFileSync('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY: `:${host.display}` } })
      .toString()
      .split('\n')
      .filter((l) => l.includes('"Velmor Messenger"'));
    assert.ok(ids.length > 0, 'main window not found on the display');
    const line = ids.find((l) => /\b400x800\+/.test(l));
    assert.ok(line, `no 400x800 window among: ${ids.join(' | ')}`);
    const id = line.trim().split(/\s+/)[0];
    const hints = execFileSync('xprop', ['-id', id, '_MOTIF_WM_HINTS'], {
      env: { ...process.env, DISPLAY: `:${host.display}` },
    }).toString();
    // flags with the decorations bit set and decorations 0: no native frame
    const values = hints.split('=')[1].split(',').map((v) => parseInt(v, 16));
    assert.ok(values[0] & 2, hints);
    assert.equal(values[2], 0, hints);
  });
});

describe('smoke run', () => {
  it('exits 0 after the main window painted', async () => {
    const host = await launchHost({ debug: false, env: { VELMOR_EXIT_AFTER_PAINT: '1' } });
    try {
      assert.equal(await host.exited, 0, host.stderr());
      assert.match(host.stdout(), /main window painted: Velmor Messenger/);
    } finally {
      await host.stop();
    }
  });
});

describe('start-up failures', () => {
  it('ends with exit code 101 when there is no data directory', async () => {
    const host = await launchHost({ debug: false, env: { HOME: undefined, XDG_DATA_HOME: undefined } });
    try {
      assert.equal(await host.exited, 101);
      assert.match(host.stderr(), /Failed to get app data directory/);
    } finally {
      await host.stop();
    }
  });
});
