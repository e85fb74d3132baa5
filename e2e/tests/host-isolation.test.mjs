// The real host probed from its own pages as a misbehaving page would act: a window acts only on
// itself, "main" is never destroyed, pages cannot raise the host's own events, the key-value
// store keeps off the host's files, file reads are bounded, and one process per profile.
import { strict as assert } from 'node:assert';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { freePort, hostBinary, invokeFrom, launchHost, openWindow, recordEvent, waitFor } from '../lib/host-launch.mjs';

const refused = /not allowed for the window/;
const TOAST = 'notification-1700000000000';

describe('one host probed from its pages', () => {
  let host;
  const pages = {};

  before(async () => {
    host = await launchHost({ env: { VELMOR_PROFILE: 'work' } });
    pages.main = await host.pageFor('main');
    assert.equal((await invokeFrom(pages.main, 'open_chat_window', { dialogWindow: 'u1' })).ok, true);
    pages.chat = await host.pageFor('chat-u1');
    // Pages that stay open, under the labels of the Options window, a dialog and a toast.
    assert.equal((await openWindow(pages.main, 'options', 'add-group.html')).ok, true);
    pages.options = await host.pageFor('options');
    assert.equal((await openWindow(pages.main, 'add-contact', 'add-group.html')).ok, true);
    pages.dialog = await host.pageFor('add-contact');
    assert.equal((await openWindow(pages.main, TOAST, 'add-group.html', { skipTaskbar: true })).ok, true);
    pages.toast = await host.pageFor(TOAST);
  });

  after(async () => {
    await host?.stop();
  });

  it('lets each window act on itself and refuses the same operation aimed at another window', async () => {
    const cases = [
      { from: 'main', op: 'plugin:window|set_size', args: { value: { width: 420, height: 780 } }, other: 'chat-u1' },
      { from: 'main', op: 'plugin:window|hide', args: {}, other: 'chat-u1', after: 'plugin:window|show' },
      { from: 'chat', op: 'plugin:window|set_position', args: { value: { x: 30, y: 40 } }, other: 'main' },
      { from: 'chat', op: 'plugin:window|unmaximize', args: {}, other: 'options' },
      { from: 'options', op: 'plugin:window|unmaximize', args: {}, other: 'main' },
      { from: 'options', op: 'plugin:window|is_maximized', args: {}, other: 'chat-u1' },
      { from: 'dialog', op: 'plugin:window|is_maximized', args: {}, other: 'main' },
      { from: 'dialog', op: 'plugin:window|unmaximize', args: {}, other: TOAST },
      { from: 'toast', op: 'plugin:positioner|move_window', args: { position: 'BottomRight' }, other: 'main' },
    ];
    for (const c of cases) {
      const page = pages[c.from];
      const own = await invokeFrom(page, c.op, c.args);
      assert.equal(own.ok, true, `${c.op} from ${c.from} on itself: ${own.error}`);
      if (c.after) await invokeFrom(page, c.after);
      const other = await invokeFrom(page, c.op, { ...c.args, label: c.other });
      assert.equal(other.ok, false, `${c.op} from ${c.from} on ${c.other}`);
      assert.match(other.error, refused);
      assert.match(other.error, new RegExp(`not on "${c.other}"`));
    }
    // The main window's own state queries may look at another window (the message listener's
    // "is that conversation focused").
    assert.deepEqual(await invokeFrom(pages.main, 'plugin:window|is_visible', { label: 'chat-u1' }), { ok: true, value: true });
    assert.equal((await invokeFrom(pages.main, 'plugin:window|outer_position', { label: TOAST })).ok, true);
    // The other window was not moved by the refused call.
    const pos = (await invokeFrom(pages.main, 'plugin:window|outer_position')).value;
    assert.notDeepEqual(pos, { x: 30, y: 40 });
    assert.match((await invokeFrom(pages.chat, 'plugin:window|close', { label: 7 })).error, /invalid args `label`/);
  });

  it('never lets a page destroy the main window', async () => {
    for (const [from, page] of Object.entries(pages)) {
      const r = await invokeFrom(page, 'plugin:window|destroy', { label: 'main' });
      assert.equal(r.ok, false, `destroy main from ${from}`);
      assert.match(r.error, refused);
      const closeMain = await invokeFrom(page, 'plugin:window|close', { label: 'main' });
      if (from !== 'main') assert.match(closeMain.error, refused);
    }
    assert.match((await invokeFrom(pages.main, 'plugin:window|destroy')).error, refused);
    // "main" closed by itself is only hidden.
    await waitFor(async () => (await invokeFrom(pages.main, 'plugin:window|is_visible')).value === false, { what: 'main hidden' });
    assert.equal((await invokeFrom(pages.main, 'plugin:window|show')).ok, true);
    assert.ok((await invokeFrom(pages.main, 'plugin:window|get_all_windows')).value.includes('main'));
    assert.equal(await pages.main.evaluate(() => 1 + 1), 2);
  });

  it('refuses host events emitted by pages and delivers the pages own events', async () => {
    const watched = ['settings-reset', 'settings-changed', 'play-sound', 'velmor://created', 'velmor://close-requested'];
    const seen = await Promise.all(watched.map((e) => recordEvent(pages.main, e)));
    const nudge = await recordEvent(pages.main, 'NUDGE_RECEIVED');
    for (const event of watched) {
      for (const [op, extra] of [
        ['plugin:event|emit', {}],
        ['plugin:event|emit_to', { target: 'main' }],
      ]) {
        const r = await invokeFrom(pages.toast, op, { event, payload: { label: 'main' }, ...extra });
        assert.equal(r.ok, false, `${op} ${event}`);
        assert.match(r.error, /raised by the host only/);
      }
    }
    assert.deepEqual(await invokeFrom(pages.dialog, 'plugin:event|emit', { event: 'NUDGE_RECEIVED', payload: { n: 1 } }), {
      ok: true,
      value: null,
    });
    // The page event, emitted after every refused one, is the marker: events reach a page in order.
    await waitFor(async () => (await nudge()).length === 1, { what: 'the page event' });
    for (const get of seen) assert.deepEqual(await get(), []);
    // The host's own announcement still reaches every page.
    assert.equal((await invokeFrom(pages.toast, 'play_sound', { soundType: 'message', volume: 0.5 })).ok, true);
    await waitFor(async () => (await seen[2]()).length === 1, { what: 'play-sound from the host' });
  });

  it('keeps the key-value store off the host files', async () => {
    const app = host.appDataDir;
    assert.equal((await invokeFrom(pages.main, 'update_startup_settings', { startup: { autoLaunch: false, startMinimized: true } })).ok, true);
    const settingsFile = join(app, 'profiles', 'work', 'settings.json');
    const settingsBefore = readFileSync(settingsFile, 'utf8');
    mkdirSync(join(app, 'links'), { recursive: true });
    symlinkSync(join(app, 'profiles'), join(app, 'links', 'innocent'));
    const names = [
      'settings.json',
      'auth_preferences.json',
      '.encryption_key',
      '.window-state.json',
      'profiles/work/settings.json',
      'profiles/work/.encryption_key',
      'profiles/work/webview/storage/x.json',
      'profiles/other/settings.json',
      'sub/../profiles/work/auth_preferences.json',
      'links/innocent/work/settings.json',
    ];
    for (const path of names) {
      const r = await invokeFrom(pages.toast, 'plugin:store|load', { path, options: { autoSave: false } });
      assert.equal(r.ok, false, path);
      assert.match(r.error, /one of the host's own files/, path);
    }
    assert.equal(readFileSync(settingsFile, 'utf8'), settingsBefore);
    assert.equal(existsSync(join(app, 'settings.json')), false);
    // The front end's own files are the store's.
    const ok = await invokeFrom(pages.toast, 'plugin:store|load', { path: 'ai-settings.json' });
    assert.equal(ok.ok, true);
  });

  it('reads regular files only, up to 100 MiB', async () => {
    const fifo = join(host.home, 'pipe');
    execFileSync('mkfifo', [fifo]);
    const big = join(host.home, 'big.bin');
    execFileSync('truncate', ['-s', String(100 * 1024 * 1024 + 1), big]);
    const cases = [
      [fifo, 'it is a named pipe, not a regular file'],
      ['/dev/zero', 'it is a device, not a regular file'],
      [host.home, 'it is a directory, not a regular file'],
      [big, 'the file is larger than 100 MiB, the most that can be read'],
    ];
    for (const [path, cause] of cases) {
      assert.deepEqual(await invokeFrom(pages.chat, 'read_file_bytes', { path }), {
        ok: false,
        error: `Failed to read file '${path}': ${cause}`,
      });
    }
  });

  it('grants the byte chunks per window, on both paths, and keeps each upload to its window', async () => {
    const data = Buffer.from([1, 2, 3]).toString('base64');
    assert.match((await invokeFrom(pages.toast, 'plugin:bytes|append', { id: '', data })).error, refused);
    const up = await invokeFrom(pages.chat, 'plugin:bytes|append', { id: '', data });
    assert.equal(up.ok, true);
    assert.deepEqual(await invokeFrom(pages.chat, 'plugin:bytes|discard', { id: up.value }), { ok: true, value: null });
    // The page interface's raw chunk path is under the same grant.
    const rawUpload = (page) => page.evaluate(() => window.__VELMOR__.bytes.upload(new Uint8Array([7, 8, 9])).then(String, (e) => `refused: ${e}`));
    assert.match(await rawUpload(pages.toast), refused);
    const raw = await rawUpload(pages.chat);
    assert.match(raw, /^[0-9a-f]{32}$/);
    // Another window that learns the id can neither use nor drop the bytes.
    assert.deepEqual(await invokeFrom(pages.main, 'save_file', { fileData: { $bytes: raw }, filename: 'taken.bin' }), {
      ok: false,
      error: `invalid args \`fileData\` for command \`save_file\`: the uploaded bytes \`${raw}\` belong to another window`,
    });
    await invokeFrom(pages.main, 'plugin:bytes|discard', { id: raw });
    const saved = await invokeFrom(pages.chat, 'save_file', { fileData: { $bytes: raw }, filename: 'own.bin' });
    assert.equal(saved.ok, true, saved.error);
    assert.deepEqual([...readFileSync(saved.value)], [7, 8, 9]);
    assert.equal(existsSync(join(host.home, 'Downloads', 'taken.bin')), false);
  });

  it('keeps no window state for toasts', async () => {
    await pages.toast.evaluate(() => setTimeout(() => window.__VELMOR__.core.invoke('plugin:window|close'), 50)).catch(() => {});
    await waitFor(async () => !(await invokeFrom(pages.main, 'plugin:window|get_all_windows')).value.includes(TOAST), {
      what: 'the toast to close',
    });
    await invokeFrom(pages.main, 'plugin:window|close');
    const state = await waitFor(() => {
      const file = join(host.appDataDir, '.window-state.json');
      return existsSync(file) && JSON.parse(readFileSync(file, 'utf8'));
    });
    assert.ok(state.main);
    assert.deepEqual(Object.keys(state).filter((k) => k.startsWith('notification-')), []);
  });
});

describe('profiles side by side in one HOME', () => {
  let home;
  const hosts = [];
  after(async () => {
    for (const h of hosts) await h.stop();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  it('gives each profile its own web storage, one process per profile, and merges the window state', async () => {
    home = mkdtempSync(join(tmpdir(), 'velmor-host-'));
    const appDir = join(home, '.local', 'share', 'com.pelkamo.velmor-messenger');
    // A temporary that a save cut short left behind, and an older file's toast entry.
    mkdirSync(join(appDir, 'profiles', 'a'), { recursive: true });
    writeFileSync(join(appDir, 'profiles', 'a', '.settings.json.00c0ffee.tmp'), '{');
    writeFileSync(join(appDir, '.window-state.json'), JSON.stringify({ 'notification-1': { width: 1, height: 1, x: 0, y: 0 } }));
    const a = await launchHost({ home, env: { VELMOR_PROFILE: 'a' } });
    hosts.push(a);
    const b = await launchHost({ home, env: { VELMOR_PROFILE: 'b' } });
    hosts.push(b);
    assert.equal(existsSync(join(appDir, 'profiles', 'a', '.settings.json.00c0ffee.tmp')), false);
    const mainA = await a.pageFor('main');
    const mainB = await b.pageFor('main');
    // Both open their web storage (IndexedDB would fail on a storage folder in use).
    for (const page of [mainA, mainB]) {
      const opened = await page.evaluate(
        () =>
          new Promise((resolve) => {
            const req = indexedDB.open('velmor-probe', 1);
            req.onsuccess = () => resolve('ok');
            req.onerror = () => resolve(String(req.error));
          }),
      );
      assert.equal(opened, 'ok');
    }
    for (const p of ['a', 'b']) assert.ok(existsSync(join(appDir, 'profiles', p, 'webview', 'storage')), p);

    // A second process of profile a does not open its storage: it hands over to the running one and
    // ends with 0 (what it shows, and the 101 when nobody answers, are in host-second-start).
    const port = await freePort();
    const third = spawnSync(hostBinary, [], {
      env: { ...a.env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` },
      cwd: home,
      encoding: 'utf8',
      timeout: 30000,
    });
    assert.equal(third.status, 0, third.stderr);
    assert.doesNotMatch(third.stderr, /already running/);
    assert.equal(await mainA.evaluate(() => document.readyState), 'complete');

    // Each process writes its own windows into the shared file without dropping the other's.
    for (const [page, id] of [
      [mainA, 'ca'],
      [mainB, 'cb'],
    ]) {
      assert.equal((await invokeFrom(page, 'open_chat_window', { dialogWindow: id })).ok, true);
    }
    for (const [h, label] of [
      [a, 'chat-ca'],
      [b, 'chat-cb'],
    ]) {
      const chat = await h.pageFor(label);
      await chat.evaluate(() => setTimeout(() => window.__VELMOR__.core.invoke('plugin:window|close'), 50)).catch(() => {});
    }
    const state = await waitFor(
      () => {
        const s = JSON.parse(readFileSync(join(appDir, '.window-state.json'), 'utf8'));
        return s['chat-ca'] && s['chat-cb'] ? s : null;
      },
      { what: 'both windows in the state file' },
    );
    assert.equal(state['notification-1'], undefined);
  });
});
