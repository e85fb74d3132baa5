// The real host under Xvfb: the program's commands from pages of different windows, their
// replies and error texts, events to every window, capability refusals and conversation windows.
import { strict as assert } from 'node:assert';
import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { invokeFrom, launchHost, openWindow, recordEvent, waitFor } from '../lib/host-launch.mjs';

const refused = /not allowed for the window/;

describe('host commands and capabilities', () => {
  let host;
  let main;
  let chat;
  let toast;
  let dialog;

  before(async () => {
    host = await launchHost({ env: { VELMOR_PROFILE: 'work' } });
    main = await host.pageFor('main');
    assert.deepEqual(await invokeFrom(main, 'open_chat_window', { dialogWindow: 'u1', contactName: 'Ann & Bob' }), {
      ok: true,
      value: null,
    });
    chat = await host.pageFor('chat-u1');
    // A toast's label with a page that stays open (the real toast closes itself after a few seconds).
    assert.equal((await openWindow(main, 'notification-1700000000000', 'add-group.html', { skipTaskbar: true })).ok, true);
    toast = await host.pageFor('notification-1700000000000');
    assert.equal((await openWindow(main, 'add-contact', 'add-contact.html')).ok, true);
    dialog = await host.pageFor('add-contact');
  });

  after(async () => {
    await host?.stop();
  });

  it('prints the profile lines and answers get_profile in every window', async () => {
    assert.match(host.stdout(), /^Using profile: work\nData directory: "[^"]*\/com\.pelkamo\.velmor-messenger\/profiles\/work"\n/);
    for (const page of [main, chat, toast, dialog]) {
      assert.deepEqual(await invokeFrom(page, 'get_profile'), { ok: true, value: 'work' });
    }
  });

  it('rejects unknown commands and bad arguments with the bridge errors', async () => {
    assert.deepEqual(await invokeFrom(toast, 'get_setting'), { ok: false, error: 'command get_setting not found' });
    assert.deepEqual(await invokeFrom(main, 'play_sound', { soundType: 'message' }), {
      ok: false,
      error: 'invalid args `volume` for command `play_sound`: missing required key `volume`',
    });
    const bad = await invokeFrom(main, 'update_file_settings', { files: { downloadLocation: 3 } });
    assert.equal(bad.ok, false);
    assert.match(bad.error, /^invalid args `files` for command `update_file_settings`: /);
    assert.equal(existsSync(join(host.appDataDir, 'profiles', 'work', 'settings.json')), false);
    assert.deepEqual(await invokeFrom(chat, 'open_file_dialog', { anything: 1 }), {
      ok: false,
      error: 'File dialog should be handled from frontend',
    });
  });

  it('broadcasts play-sound to every window with the clamped 32-bit volume', async () => {
    const seen = await Promise.all([main, chat, toast, dialog].map((p) => recordEvent(p, 'play-sound')));
    assert.deepEqual(await invokeFrom(toast, 'play_sound', { soundType: 'message', volume: 0.8 }), { ok: true, value: null });
    assert.deepEqual(await invokeFrom(main, 'play_sound', { soundType: 'contact_offline', volume: 1.7 }), {
      ok: true,
      value: null,
    });
    assert.deepEqual(await invokeFrom(main, 'play_sound', { soundType: 'Message', volume: 0.5 }), {
      ok: false,
      error: 'Unknown sound type: Message',
    });
    for (const get of seen) {
      const payloads = await waitFor(async () => ((await get()).length >= 2 ? get() : null), { what: 'play-sound' });
      assert.deepEqual(
        payloads.sort((a, b) => a.soundFile.localeCompare(b.soundFile)),
        [
          { soundFile: 'sounds/contact_online.mp3', volume: 1 },
          { soundFile: 'sounds/new_mesage.mp3', volume: 0.800000011920929 },
        ],
      );
    }
  });

  it('keeps settings in the profile folder and tells every window', async () => {
    const seen = await Promise.all([main, chat].map((p) => recordEvent(p, 'settings-changed')));
    const notifications = { enabled: true, soundEnabled: false, soundVolume: 40, desktopAlerts: true };
    assert.deepEqual(await invokeFrom(chat, 'update_notification_settings', { notifications }), { ok: true, value: null });
    for (const get of seen) {
      const payloads = await waitFor(async () => ((await get()).length ? get() : null), { what: 'settings-changed' });
      assert.deepEqual(payloads, [{ notifications }]);
    }
    const got = await invokeFrom(toast, 'get_settings');
    assert.deepEqual(got.value.notifications, notifications);
    const file = JSON.parse(readFileSync(join(host.appDataDir, 'profiles', 'work', 'settings.json'), 'utf8'));
    assert.equal(file.notifications.soundVolume, 40);
    assert.deepEqual(await invokeFrom(dialog, 'request_notification_permission'), { ok: true, value: 'Granted' });
  });

  it('reads and saves files, bytes out of band, errors with the given path', async () => {
    const path = join(host.home, 'clip.wav');
    const bytes = Buffer.alloc(300000);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7) % 256;
    writeFileSync(path, bytes);
    const read = await chat.evaluate(
      (p) => window.__VELMOR__.core.invoke('read_file_bytes', { path: p }).then((v) => ({ array: Array.isArray(v), n: v.length, sum: v.reduce((a, b) => a + b, 0) })),
      path,
    );
    assert.deepEqual(read, { array: true, n: bytes.length, sum: bytes.reduce((a, b) => a + b, 0) });
    assert.deepEqual(await invokeFrom(main, 'read_file_bytes', { path: 'missing.wav' }), {
      ok: false,
      error: "Failed to read file 'missing.wav': No such file or directory",
    });

    const saved = await invokeFrom(main, 'save_file', { fileData: [37, 80, 68, 70], filename: 'report.pdf' });
    assert.deepEqual(saved, { ok: true, value: join(host.home, 'Downloads', 'report.pdf') });
    assert.deepEqual([...readFileSync(saved.value)], [37, 80, 68, 70]);
    // A large typed array goes up in base64 chunks.
    const big = await main.evaluate(() => {
      const data = new Uint8Array(5 * 1024 * 1024 + 3);
      for (let i = 0; i < data.length; i++) data[i] = i % 251;
      return window.__VELMOR__.core.invoke('save_file', { fileData: data, filename: 'big.bin' });
    });
    const back = readFileSync(big);
    assert.equal(back.length, 5 * 1024 * 1024 + 3);
    assert.equal(back[1000], 1000 % 251);
    for (const filename of ['..', 'a/b', 'a\\b', 'c:d']) {
      const r = await invokeFrom(main, 'save_file', { fileData: [1], filename });
      assert.equal(r.ok, false);
      assert.match(r.error, /^Failed to write file: /);
    }
    const wrong = await invokeFrom(main, 'save_file', { fileData: [1, 256], filename: 'x.bin' });
    assert.match(wrong.error, /^invalid args `fileData` for command `save_file`: /);
    assert.equal(existsSync(join(host.home, 'Downloads', 'x.bin')), false);
  });

  it('refuses operations that the window may not call', async () => {
    assert.match((await invokeFrom(toast, 'plugin:window|minimize')).error, refused);
    assert.deepEqual(await invokeFrom(toast, 'plugin:os|platform'), { ok: true, value: 'linux' });
    // The injected interface carries the same operations under the same checks.
    assert.equal(await toast.evaluate(() => window.__VELMOR__.plugins.os.platform()), 'linux');
    assert.match(await toast.evaluate(() => window.__VELMOR__.plugins.window.minimize().catch(String)), refused);
    assert.equal((await invokeFrom(toast, 'plugin:positioner|move_window', { position: 'BottomRight' })).ok, true);
    assert.match((await openWindow(dialog, 'options', 'options.html')).error, refused);
    // A bare window shows no page of the program.
    assert.deepEqual(await invokeFrom(dialog, 'plugin:window|create', { options: { label: 'bare', url: 'options.html' } }), {
      ok: true,
      value: null,
    });
    const bare = await waitFor(async () => (await host.browser.pages()).find((p) => p.url() === 'about:blank'), { what: 'the bare window' });
    assert.equal((await host.browser.pages()).some((p) => p.url().includes('options.html')), false);
    assert.equal(await bare.evaluate(() => window.__VELMOR_WINDOW__?.label), 'bare');
    // Nor any way to the host.
    assert.deepEqual(await bare.evaluate(() => [typeof window.__VELMOR__, typeof window.qt?.webChannelTransport]), ['undefined', 'undefined']);
    // No page may close another window, not even the main window's.
    assert.match((await invokeFrom(main, 'plugin:window|close', { label: 'bare' })).error, refused);
    assert.equal((await invokeFrom(main, 'plugin:window|get_all_windows')).value.includes('options'), false);
    assert.deepEqual(await invokeFrom(main, 'plugin:opener|open_url', { url: 'file:///etc/passwd' }), {
      ok: false,
      error: "Not allowed to open url file:///etc/passwd: outside the opener's scope",
    });
    assert.match((await invokeFrom(main, 'plugin:opener|open_path', { path: host.home })).error, refused);
    assert.match((await invokeFrom(chat, 'plugin:window|internal_toggle_maximize')).error, refused);
    assert.match((await invokeFrom(dialog, 'plugin:mic-recorder|start_recording')).error, refused);
    // What the main window's grants name but nothing in the host provides is refused like anything not granted.
    for (const operation of ['plugin:tray|new', 'plugin:notification|batch', 'plugin:bytes|hand_over']) {
      assert.deepEqual(await invokeFrom(main, operation), {
        ok: false,
        error: `${operation} not allowed for the window "main": no capability of this window grants it`,
      });
    }
  });

  it('offers the injected interface the operations the plug-ins declare', async () => {
    const components = await toast.evaluate(() => Object.keys(window.__VELMOR__.plugins).sort());
    assert.deepEqual(components, [
      'autostart', 'bytes', 'dialog', 'event', 'micRecorder', 'notification', 'opener', 'os', 'path', 'positioner',
      'store', 'webview', 'window',
    ]);
    const named = await main.evaluate(() => [
      typeof window.__VELMOR__.plugins.path.join,
      typeof window.__VELMOR__.plugins.webview.createWebviewWindow,
      typeof window.__VELMOR__.plugins.window.getAllWindows,
    ]);
    assert.deepEqual(named, ['function', 'function', 'function']);
    // ... under the same checks: path resolution is the Options window's.
    assert.equal(
      await main.evaluate(() => window.__VELMOR__.plugins.path.join({ paths: ['a', 'b'] }).catch(String)),
      'plugin:path|join not allowed for the window "main": no capability of this window grants it',
    );
  });

  it('sends the creating page one notice and refuses bad or used labels', async () => {
    const outcome = await main.evaluate(async () => {
      const seen = [];
      const stops = [
        window.__VELMOR__.event.listenLocal('velmor://created', (e) => seen.push(['created', e.payload.label])),
        window.__VELMOR__.event.listenLocal('velmor://error', (e) => seen.push(['error', e.payload.label])),
      ];
      const results = [];
      for (const label of ['remove-contact', 'remove-contact', 'bad label']) {
        results.push(
          await window.__VELMOR__.core
            .invoke('plugin:webview|create_webview_window', { options: { label, url: 'remove-contact.html' } })
            .then(() => 'ok', (e) => String(e)),
        );
      }
      await new Promise((r) => setTimeout(r, 200));
      stops.forEach((s) => s());
      return { seen, results };
    });
    assert.deepEqual(outcome.seen, [
      ['created', 'remove-contact'],
      ['error', 'remove-contact'],
      ['error', 'bad label'],
    ]);
    assert.equal(outcome.results[0], 'ok');
    assert.match(outcome.results[1], /already exists/);
    assert.match(outcome.results[2], /invalid/);
  });

  it('focuses an open conversation window and recreates a closed one at its saved geometry', async () => {
    assert.deepEqual(await invokeFrom(main, 'open_chat_window', { dialogWindow: 'u1', contactName: 'Other' }), {
      ok: true,
      value: null,
    });
    assert.equal(chat.url(), 'app://localhost/chat-window.html?contactUserId=u1&contactName=Ann%20%26%20Bob');
    assert.deepEqual(await invokeFrom(chat, 'plugin:window|set_position', { value: { x: 40, y: 60 } }), { ok: true, value: null });
    // The user resizes the window (the page itself has no size operation).
    execFileSync('xdotool', ['search', '--name', '^Ann & Bob$', 'windowsize', '%@', '700', '560'], {
      env: { ...process.env, DISPLAY: `:${host.display}` },
    });
    await waitFor(async () => {
      const size = (await invokeFrom(main, 'plugin:window|inner_size', { label: 'chat-u1' })).value;
      return size?.width === 700 && size?.height === 560;
    }, { what: 'chat-u1 resized' });
    // The page goes away with its window: the reply may never come back.
    await chat
      .evaluate(() => {
        setTimeout(() => window.__VELMOR__.core.invoke('plugin:window|close'), 50);
      })
      .catch(() => {});
    await waitFor(async () => !(await invokeFrom(main, 'plugin:window|get_all_windows')).value.includes('chat-u1'), {
      what: 'chat-u1 to close',
    });
    const state = JSON.parse(readFileSync(join(host.appDataDir, '.window-state.json'), 'utf8'));
    assert.equal(state['chat-u1'].width, 700);
    assert.equal(state['chat-u1'].height, 560);

    assert.deepEqual(await invokeFrom(main, 'open_chat_window', { dialogWindow: 'u1', contactName: null }), { ok: true, value: null });
    const again = await host.pageFor('chat-u1');
    assert.equal(again.url(), 'app://localhost/chat-window.html?contactId=u1');
    assert.deepEqual((await invokeFrom(main, 'plugin:window|inner_size', { label: 'chat-u1' })).value, { width: 700, height: 560 });
    const pos = (await invokeFrom(again, 'plugin:window|outer_position')).value;
    assert.deepEqual([Math.abs(pos.x - 40) <= 2, Math.abs(pos.y - 60) <= 40], [true, true]);
    chat = again;

    const spaced = await invokeFrom(main, 'open_chat_window', { dialogWindow: 'u 2' });
    assert.equal(spaced.ok, false);
    assert.match(spaced.error, /invalid/);
  });

  it('sends targeted events to one window only', async () => {
    const atMain = await recordEvent(main, 'PING');
    const atToast = await recordEvent(toast, 'PING');
    assert.deepEqual(await invokeFrom(chat, 'plugin:event|emit_to', { target: 'main', event: 'PING', payload: { n: 1 } }), {
      ok: true,
      value: null,
    });
    await waitFor(async () => (await atMain()).length === 1, { what: 'PING at main' });
    // The marker: an event to every window, emitted after it; events reach a page in order.
    const markerAtToast = await recordEvent(toast, 'PONG');
    assert.equal((await invokeFrom(chat, 'plugin:event|emit', { event: 'PONG', payload: { n: 2 } })).ok, true);
    await waitFor(async () => (await markerAtToast()).length === 1, { what: 'PONG at the toast' });
    assert.deepEqual(await atMain(), [{ n: 1 }]);
    assert.deepEqual(await atToast(), []);
  });

  // A page of another origin in a program window, opened there or navigated to by one of the program's
  // pages, looks for the host's transport all its life and listens on it: it never gets one, so
  // neither the app-wide events nor any call reach it. Back on the program's page, the window has
  // its bridge again.
  it('gives a page of another origin neither the transport nor the events', async () => {
    const server = createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(`<!doctype html><title>elsewhere</title><script>
        window.__heard = []; window.__transport = false;
        const look = () => {
          const t = window.qt && window.qt.webChannelTransport;
          if (!t) return;
          window.__transport = true;
          t.onmessage = (m) => window.__heard.push(String(m.data));
          t.send(JSON.stringify({ type: 3, id: 1 }));
        };
        look();
        setInterval(look, 5);
      </script><p>elsewhere</p>`);
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const base = `http://127.0.0.1:${server.address().port}`;
    const what = (page) => page.evaluate(() => ({ transport: window.__transport, heard: window.__heard, guest: typeof window.__VELMOR__ }));
    try {
      assert.equal((await openWindow(main, 'remote-page', `${base}/opened`)).ok, true);
      const opened = await host.pageWhere((u) => u === `${base}/opened`);
      assert.equal((await openWindow(main, 'add-group', 'add-group.html')).ok, true);
      const leaving = await host.pageFor('add-group');
      await leaving.evaluate((u) => setTimeout(() => (location.href = u), 0), `${base}/navigated`);
      const navigated = await host.pageWhere((u) => u === `${base}/navigated`);

      // App-wide events while both foreign pages listen; the marker is their arrival at the main window.
      const atMain = await recordEvent(main, 'APP-WIDE');
      for (let n = 1; n <= 3; n++) assert.equal((await invokeFrom(chat, 'plugin:event|emit', { event: 'APP-WIDE', payload: { n } })).ok, true);
      await waitFor(async () => (await atMain()).length === 3, { what: 'the events at main' });
      for (const [name, page] of [['opened', opened], ['navigated', navigated]]) {
        assert.deepEqual(await what(page), { transport: false, heard: [], guest: 'undefined' }, name);
      }

      // Back to the program's page: its bridge and the events are there again.
      await navigated.evaluate(() => setTimeout(() => history.back(), 0));
      const home = await host.pageFor('add-group');
      assert.equal((await invokeFrom(home, 'get_profile')).ok, true);
      const atHome = await recordEvent(home, 'APP-WIDE');
      assert.equal((await invokeFrom(chat, 'plugin:event|emit', { event: 'APP-WIDE', payload: { n: 4 } })).ok, true);
      await waitFor(async () => (await atHome()).length === 1, { what: 'the event back home' });
      // The window goes (its page with it, so the call's answer never comes back).
      await home.evaluate(() => void setTimeout(() => window.__VELMOR__.core.invoke('plugin:window|destroy'), 50));
      await waitFor(async () => !(await invokeFrom(main, 'plugin:window|get_all_windows')).value.includes('add-group'), { what: 'the window closed' });
    } finally {
      server.close();
    }
  });

  it('lets a real toast place itself in the bottom right corner and close itself', async () => {
    const label = 'notification-1700000000001';
    assert.equal(
      (await openWindow(main, label, 'notification.html?message=Hi&description=there', { width: 300, height: 100, skipTaskbar: true })).ok,
      true,
    );
    const placed = await waitFor(
      async () => {
        const pos = await invokeFrom(main, 'plugin:window|outer_position', { label });
        const size = await invokeFrom(main, 'plugin:window|outer_size', { label });
        return pos.ok && size.ok && pos.value.x + size.value.width === 1280 && pos.value.y + size.value.height === 1024
          ? pos.value
          : null;
      },
      { what: 'the toast in the bottom right corner' },
    );
    assert.ok(placed.x > 0);
    await waitFor(async () => !(await invokeFrom(main, 'plugin:window|get_all_windows')).value.includes(label), {
      timeout: 20000,
      what: 'the toast to close itself',
    });
  });

  it('keeps key-value store files in the application data folder', async () => {
    const value = await toast.evaluate(async () => {
      const inv = window.__VELMOR__.core.invoke;
      const rid = await inv('plugin:store|load', { path: 'ai-settings.json', options: { autoSave: false } });
      await inv('plugin:store|set', { rid, key: 'selectedModel', value: 'model-a' });
      await inv('plugin:store|save', { rid });
      return inv('plugin:store|get', { rid, key: 'selectedModel' });
    });
    assert.deepEqual(value, { exists: true, value: 'model-a' });
    assert.deepEqual(JSON.parse(readFileSync(join(host.appDataDir, 'ai-settings.json'), 'utf8')), { selectedModel: 'model-a' });
    const escape = await invokeFrom(toast, 'plugin:store|load', { path: '../outside.json' });
    assert.equal(escape.ok, false);
  });
});

// A host that stopped half way through a save or a download (a crash) left its hidden temporary file in
// Downloads. The next start removes such files once nothing has written them for a day, and only those.
describe('host start-up', () => {
  it('removes the temporary files that a stopped save left in Downloads, and nothing else', async () => {
    const home = mkdtempSync(join(tmpdir(), 'velmor-host-'));
    const downloads = join(home, 'Downloads');
    mkdirSync(downloads);
    const id = randomUUID().replaceAll('-', '');
    const files = [
      { name: `.velmor-save-${id}.download`, age: 'stale', swept: true },  // the web view was writing it
      { name: `.velmor-save-${id}`, age: 'stale', swept: true },  // written, not yet renamed
      { name: '.velmor-save-AbCdEf', age: 'stale', swept: true },  // a save_file's
      { name: `.velmor-save-${randomUUID().replaceAll('-', '')}.download`, age: 'fresh', swept: false },  // under way
      { name: '.velmor-save-notes.txt', age: 'stale', swept: false },
      { name: 'report.pdf', age: 'stale', swept: false },
    ];
    const dayAndAMinuteAgo = new Date(Date.now() - (24 * 60 + 1) * 60 * 1000);
    for (const f of files) {
      writeFileSync(join(downloads, f.name), 'part of a file');
      if (f.age === 'stale') utimesSync(join(downloads, f.name), dayAndAMinuteAgo, dayAndAMinuteAgo);
    }
    const host = await launchHost({ home });
    try {
      await host.pageFor('main');
      await waitFor(() => files.filter((f) => f.swept).every((f) => !existsSync(join(downloads, f.name))), {
        timeout: 20000,
        what: 'the stale temporary files removed',
      });
    } finally {
      // Once the process has ended its one pass over the folder has surely ended too.
      await host.stop();
    }
    try {
      assert.deepEqual(readdirSync(downloads).sort(), files.filter((f) => !f.swept).map((f) => f.name).sort());
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});
