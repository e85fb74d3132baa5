// The opener with a stand-in system handler (a logging "xdg-open" first on PATH): URLs in scope
// from the main window, the link click handler, folders from the Options window only; and the
// main window's geometry restored at the next start.
import { strict as assert } from 'node:assert';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { invokeFrom, launchHost, waitFor } from '../lib/host-launch.mjs';

const refused = /not allowed for the window/;

describe('opener', () => {
  let host;
  let home;
  let log;
  let main;
  before(async () => {
    home = mkdtempSync(join(tmpdir(), 'velmor-host-'));
    const bin = join(home, 'bin');
    mkdirSync(bin);
    log = join(home, 'opened.log');
    writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
    chmodSync(join(bin, 'xdg-open'), 0o755);
    host = await launchHost({ home, env: { PATH: `${bin}:${process.env.PATH}` } });
    main = await host.pageFor('main');
  });
  after(async () => {
    await host?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  const opened = () => (existsSync(log) ? readFileSync(log, 'utf8').trim().split('\n') : []);
  // Checks what was opened since `before`, ending at a marker URL opened from the main window after the
  // calls under test: each call has started its handler before it answered, so once the marker's handler
  // and the expected ones have run, nothing else of the calls is still to come.
  const MARKER = 'https://example.org/marker';
  async function assertOpenedUpToMarker(before, expected) {
    assert.deepEqual(await invokeFrom(main, 'plugin:opener|open_url', { url: MARKER }), { ok: true, value: null });
    const since = () => opened().slice(before);
    await waitFor(() => since().includes(MARKER) && since().length > expected.length, { what: 'the marker to open' });
    assert.deepEqual(since().filter((url) => url !== MARKER), expected);
  }

  it('opens URLs in scope and refuses the rest', async () => {
    assert.deepEqual(await invokeFrom(main, 'plugin:opener|open_url', { url: 'https://example.com/a?b=1' }), { ok: true, value: null });
    assert.deepEqual(await invokeFrom(main, 'plugin:opener|open_url', { url: 'mailto:ann@example.com' }), { ok: true, value: null });
    for (const url of ['file:///etc/passwd', 'javascript:alert(1)', 'ftp://example.com', '/etc/passwd']) {
      const r = await invokeFrom(main, 'plugin:opener|open_url', { url });
      assert.equal(r.ok, false, url);
    }
    await waitFor(() => opened().length >= 2, { what: 'the handler to run' });
    assert.deepEqual(opened(), ['https://example.com/a?b=1', 'mailto:ann@example.com']);
  });

  it('hands _blank links to the system handler and leaves other clicks to the page', async () => {
    const before = opened().length;
    const stayed = await main.evaluate(() => {
      const make = (href, target) => {
        const a = document.createElement('a');
        a.href = href;
        if (target) a.target = target;
        a.textContent = href;
        document.body.appendChild(a);
        return a;
      };
      const click = (a, init = {}) => {
        const ev = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
        a.dispatchEvent(ev);
        return ev.defaultPrevented;
      };
      const results = [
        click(make('https://example.org/news', '_blank')),
        // Left to the page: Alt held, another scheme, no new-window request, a page that handled it.
        click(make('https://example.org/alt', '_blank'), { altKey: true }),
        click(make('ftp://example.org/file', '_blank')),
        click(make('#same-page')),
      ];
      const handled = make('https://example.org/handled', '_blank');
      handled.addEventListener('click', (e) => e.preventDefault());
      click(handled);
      return { results, href: location.href };
    });
    assert.deepEqual(stayed.results, [true, false, false, false]);
    assert.match(stayed.href, /^app:\/\/localhost\/index\.html/);
    await assertOpenedUpToMarker(before, ['https://example.org/news']);
  });

  it('opens a folder from the Options window only, and never a file', async () => {
    assert.equal(
      (await invokeFrom(main, 'plugin:webview|create_webview_window', { options: { label: 'options', url: 'options.html' } })).ok,
      true,
    );
    const options = await host.pageFor('options');
    const folder = join(home, 'Downloads');
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'run.sh'), '#!/bin/sh\n');
    const before = opened().length;
    assert.deepEqual(await invokeFrom(options, 'plugin:opener|open_path', { path: folder }), { ok: true, value: null });
    const file = await invokeFrom(options, 'plugin:opener|open_path', { path: join(folder, 'run.sh') });
    assert.match(file.error, /only an existing folder/);
    assert.match((await invokeFrom(options, 'plugin:opener|open_path', { path: 'Downloads' })).error, /only an existing folder/);
    assert.match((await invokeFrom(options, 'plugin:opener|open_url', { url: 'https://example.com' })).error, refused);
    assert.match((await invokeFrom(main, 'plugin:opener|open_path', { path: folder })).error, refused);
    await assertOpenedUpToMarker(before, [`file://${folder}`]);
    // The Options window's own operations.
    assert.equal((await invokeFrom(options, 'plugin:path|resolve_directory', { directory: 'Download' })).value, folder);
    assert.equal((await invokeFrom(options, 'plugin:path|join', { paths: [home, 'a', '..', 'b'] })).value, join(home, 'b'));
  });
});

describe('start arguments', () => {
  it('starts with --minimized exactly as without it', async () => {
    const host = await launchHost({ args: ['--minimized'] });
    try {
      const main = await host.pageFor('main');
      assert.deepEqual(await invokeFrom(main, 'plugin:window|is_visible'), { ok: true, value: true });
      assert.deepEqual(await invokeFrom(main, 'plugin:window|is_minimized'), { ok: true, value: false });
      assert.deepEqual(await invokeFrom(main, 'get_profile'), { ok: true, value: null });
      assert.equal(host.stdout().includes('Using profile'), false);
    } finally {
      await host.stop();
    }
  });
});

describe('empty profile name', () => {
  it('keeps the stores directly in "profiles" and answers the empty name', async () => {
    const host = await launchHost({ env: { VELMOR_PROFILE: '' } });
    try {
      const main = await host.pageFor('main');
      assert.deepEqual(await invokeFrom(main, 'get_profile'), { ok: true, value: '' });
      assert.ok(host.stdout().startsWith(`Using profile: \nData directory: "${host.appDataDir}/profiles/"\n`), host.stdout());
      const startup = { autoLaunch: false, startMinimized: true };
      assert.deepEqual(await invokeFrom(main, 'update_startup_settings', { startup }), { ok: true, value: null });
      const file = JSON.parse(readFileSync(join(host.appDataDir, 'profiles', 'settings.json'), 'utf8'));
      assert.deepEqual(file.startup, startup);
    } finally {
      await host.stop();
    }
  });
});

describe('window geometry across starts', () => {
  let home;
  after(() => home && rmSync(home, { recursive: true, force: true }));

  it('restores the main window at its last size and position', async () => {
    home = mkdtempSync(join(tmpdir(), 'velmor-host-'));
    const first = await launchHost({ home });
    try {
      const main = await first.pageFor('main');
      assert.deepEqual((await invokeFrom(main, 'plugin:window|inner_size')).value, { width: 400, height: 800 });
      await invokeFrom(main, 'plugin:window|set_size', { value: { width: 420, height: 700 } });
      await invokeFrom(main, 'plugin:window|set_position', { value: { x: 200, y: 50 } });
      await waitFor(
        async () => {
          const size = (await invokeFrom(main, 'plugin:window|inner_size')).value;
          const pos = (await invokeFrom(main, 'plugin:window|outer_position')).value;
          return size.width === 420 && size.height === 700 && pos.x === 200;
        },
        { what: 'the new size and place' },
      );
      // Close hides "main": its geometry is written then.
      await invokeFrom(main, 'plugin:window|close');
      await waitFor(() => existsSync(join(first.appDataDir, '.window-state.json')), { what: 'the state file' });
    } finally {
      await first.stop();
    }
    const second = await launchHost({ home });
    try {
      const main = await second.pageFor('main');
      assert.deepEqual((await invokeFrom(main, 'plugin:window|inner_size')).value, { width: 420, height: 700 });
      const pos = (await invokeFrom(main, 'plugin:window|outer_position')).value;
      assert.equal(pos.x, 200);
    } finally {
      await second.stop();
    }
  });
});
