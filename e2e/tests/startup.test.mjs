import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { launchHost } from '../lib/startup-launch.mjs';

describe('start-up', () => {
  let host;
  before(async () => {
    host = await launchHost({ args: ['--minimized', '--some-unknown-flag'] });
  });
  after(async () => host?.stop());

  it('shows the embedded index.html in the main window', async () => {
    const page = await host.page((url) => url.startsWith('app://localhost/index.html'));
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
    const page = await host.page((url) => url.startsWith('app://localhost/index.html'));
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

  it('opens a frameless 400 x 800 window', () => {
    const ids = execFileSync('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY: host.display } })
      .toString()
      .split('\n')
      .filter((l) => l.includes('"Velmor Messenger"'));
    assert.ok(ids.length > 0, 'main window not found on the display');
    const line = ids.find((l) => /\b400x800\+/.test(l));
    assert.ok(line, `no 400x800 window among: ${ids.join(' | ')}`);
    const id = line.trim().split(/\s+/)[0];
    const hints = execFileSync('xprop', ['-id', id, '_MOTIF_WM_HINTS'], {
      env: { ...process.env, DISPLAY: host.display },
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
      const { code } = await host.exited;
      assert.equal(code, 0, host.stderr);
      assert.match(host.stdout, /main window painted: Velmor Messenger/);
    } finally {
      await host.stop();
    }
  });
});
