// Plug-ins of the real host: microphone recorder against a PulseAudio sine source that the test
// starts (and without any), start with the system in a temporary config home, notifications on
// a private session bus without a notification service.
import { strict as assert } from 'node:assert';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { invokeFrom, launchHost, sleep, waitFor } from '../lib/host-launch.mjs';
import { needs, needsPython } from '../lib/tools.mjs';

needs('pulseaudio');
needsPython('dbus', 'dbus.mainloop.glib', 'gi.repository.GLib');

async function startPulse({ home, runtimeDir }) {
  const pa = spawn(
    'pulseaudio',
    [
      '-n',
      '--daemonize=no',
      '--exit-idle-time=-1',
      '--use-pid-file=no',
      '--load=module-native-protocol-unix',
      '--load=module-sine-source rate=44100 frequency=440 source_name=sine',
      '--load=module-null-sink sink_name=null',
    ],
    { env: { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtimeDir }, stdio: 'ignore' },
  );
  await waitFor(() => existsSync(join(runtimeDir, 'pulse', 'native')) || pa.exitCode !== null, { what: 'PulseAudio' });
  return pa;
}

async function chatPage(host) {
  const main = await host.pageFor('main');
  await invokeFrom(main, 'open_chat_window', { dialogWindow: 'rec' });
  return { main, chat: await host.pageFor('chat-rec') };
}

describe('microphone recorder with an input device', () => {
  let host;
  before(async () => {
    host = await launchHost({ beforeHost: startPulse });
  });
  after(async () => host?.stop());

  it('records one clip at a time into a WAV file named by its start time', async () => {
    const { chat } = await chatPage(host);
    assert.deepEqual(await invokeFrom(chat, 'plugin:mic-recorder|stop_recording'), {
      ok: false,
      error: 'no recording is under way',
    });
    assert.deepEqual(await invokeFrom(chat, 'plugin:mic-recorder|start_recording'), { ok: true, value: null });
    assert.deepEqual(await invokeFrom(chat, 'plugin:mic-recorder|start_recording'), {
      ok: false,
      error: 'a recording is already under way',
    });
    // The clip's length: the test's sine source hands out its samples in blocks of about two seconds, so
    // a clip of 4.5 s holds at least two of them.
    await sleep(4500);
    const stopped = await invokeFrom(chat, 'plugin:mic-recorder|stop_recording');
    assert.equal(stopped.ok, true);
    assert.match(stopped.value, /\/com\.pelkamo\.velmor-messenger\/recordings\/\d{14}\.wav$/);
    const wav = readFileSync(stopped.value);
    assert.equal(wav.toString('latin1', 0, 4), 'RIFF');
    assert.equal(wav.toString('latin1', 8, 16), 'WAVEfmt ');
    assert.equal(wav.readUInt16LE(20), 1);
    assert.equal(wav.readUInt16LE(34), 16);
    assert.equal(wav.readUInt32LE(40), wav.length - 44);
    assert.ok(wav.length - 44 > 10000, `only ${wav.length - 44} bytes of audio`);
    // The clip travels back through read_file_bytes unchanged.
    const back = await chat.evaluate((p) => window.__VELMOR__.core.invoke('read_file_bytes', { path: p }).then((b) => b.length), stopped.value);
    assert.equal(back, wav.length);
  });

  it('belongs to the window that started it: another window can neither start nor stop it; it ends with its window', async () => {
    const { main, chat } = await chatPage(host);
    await invokeFrom(main, 'open_chat_window', { dialogWindow: 'rec2' });
    const other = await host.pageFor('chat-rec2');
    assert.deepEqual(await invokeFrom(chat, 'plugin:mic-recorder|start_recording'), { ok: true, value: null });
    assert.deepEqual(await invokeFrom(other, 'plugin:mic-recorder|start_recording'), {
      ok: false,
      error: 'another window is recording a voice clip',
    });
    assert.deepEqual(await invokeFrom(other, 'plugin:mic-recorder|stop_recording'), {
      ok: false,
      error: 'the recording under way belongs to another window',
    });
    // Its window closes: the recording ends, and the other window may record.
    await chat
      .evaluate(() => window.__VELMOR__.core.invoke('plugin:window|destroy', { label: window.__VELMOR_WINDOW__.label }))
      .catch(() => {}); // the page goes with its window
    await waitFor(async () => (await invokeFrom(other, 'plugin:mic-recorder|start_recording')).ok, { what: 'a start after the close' });
    const stopped = await invokeFrom(other, 'plugin:mic-recorder|stop_recording');
    assert.equal(stopped.ok, true, JSON.stringify(stopped));
  });
});

describe('microphone recorder without an input device', () => {
  let host;
  before(async () => {
    host = await launchHost();
  });
  after(async () => host?.stop());

  it('fails to start clearly and keeps running', async () => {
    const { chat } = await chatPage(host);
    const r = await invokeFrom(chat, 'plugin:mic-recorder|start_recording');
    assert.equal(r.ok, false);
    assert.match(r.error, /input device/);
    assert.equal(host.exitCode, null);
  });
});

// A notification service for the private bus: records each Notify call as one JSON line.
const NOTIFY_SERVICE = `
import json, sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
out = sys.argv[2]
class Notifications(dbus.service.Object):
    @dbus.service.method('org.freedesktop.Notifications', in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        with open(out, 'a') as f:
            f.write(json.dumps({'app': str(app), 'summary': str(summary), 'body': str(body),
                                'hints': {str(k): str(v) for k, v in hints.items()}}) + '\\n')
        return 1
    @dbus.service.method('org.freedesktop.Notifications', out_signature='as')
    def GetCapabilities(self):
        return ['body']
name = dbus.service.BusName('org.freedesktop.Notifications', bus)
Notifications(bus, '/org/freedesktop/Notifications')
open(out + '.ready', 'w').close()
GLib.MainLoop().run()
`;


describe('notifications through a test notification service', () => {
  let host;
  let home;
  let bus;
  let service;
  before(async () => {
    home = mkdtempSync(join(tmpdir(), 'velmor-host-'));
    const address = `unix:path=${join(home, 'bus')}`;
    bus = spawn('dbus-daemon', ['--session', '--nofork', `--address=${address}`], { stdio: 'ignore' });
    await waitFor(() => existsSync(join(home, 'bus')), { what: 'the private session bus' });
    service = spawn('/usr/bin/python3', ['-c', NOTIFY_SERVICE, address, join(home, 'notes.jsonl')], { stdio: 'ignore' });
    await waitFor(() => existsSync(join(home, 'notes.jsonl.ready')), { what: 'the notification service' });
    host = await launchHost({ home, env: { DBUS_SESSION_BUS_ADDRESS: address } });
  });
  after(async () => {
    await host?.stop();
    service?.kill('SIGKILL');
    bus?.kill('SIGKILL');
    rmSync(home, { recursive: true, force: true });
  });

  it('shows the notification and writes both lines', async () => {
    const main = await host.pageFor('main');
    assert.deepEqual(await invokeFrom(main, 'show_notification', { title: 'Ann says:', body: 'hello' }), { ok: true, value: null });
    const notes = readFileSync(join(home, 'notes.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    assert.equal(notes.length, 1);
    assert.equal(notes[0].summary, 'Ann says:');
    assert.equal(notes[0].body, 'hello');
    assert.match(host.stdout(), /Notification permission state: Granted\nNotification shown successfully\n/);
    // The notification plug-in's own operation, from a conversation window.
    await invokeFrom(main, 'open_chat_window', { dialogWindow: 'n1' });
    const chat = await host.pageFor('chat-n1');
    assert.deepEqual(await invokeFrom(chat, 'plugin:notification|notify', { options: { title: 'T', body: 'B' } }), {
      ok: true,
      value: null,
    });
    assert.equal(readFileSync(join(home, 'notes.jsonl'), 'utf8').trim().split('\n').length, 2);
  });
});

describe('start with the system and notifications', () => {
  let host;
  let home;
  let bus;
  before(async () => {
    home = mkdtempSync(join(tmpdir(), 'velmor-host-'));
    const address = `unix:path=${join(home, 'bus')}`;
    bus = spawn('dbus-daemon', ['--session', '--nofork', `--address=${address}`], { stdio: 'ignore' });
    await waitFor(() => existsSync(join(home, 'bus')), { what: 'the private session bus' });
    host = await launchHost({ home, env: { DBUS_SESSION_BUS_ADDRESS: address } });
  });
  after(async () => {
    await host?.stop();
    bus?.kill('SIGKILL');
    rmSync(home, { recursive: true, force: true });
  });

  it('writes and removes the autostart entry with --minimized, leaving the settings alone', async () => {
    const main = await host.pageFor('main');
    const entry = join(host.configHome, 'autostart', 'Velmor Messenger.desktop');
    assert.deepEqual(await invokeFrom(main, 'set_auto_launch', { enabled: true }), { ok: true, value: null });
    const text = readFileSync(entry, 'utf8');
    assert.match(text, /^\[Desktop Entry\]\n/);
    assert.match(text, /\nExec=\S*velmor-messenger --minimized\n/);
    assert.match(text, /\nType=Application\n/);
    assert.deepEqual(await invokeFrom(main, 'set_auto_launch', { enabled: true }), { ok: true, value: null });
    assert.deepEqual(await invokeFrom(main, 'set_auto_launch', { enabled: false }), { ok: true, value: null });
    assert.equal(existsSync(entry), false);
    assert.deepEqual(await invokeFrom(main, 'set_auto_launch', { enabled: false }), { ok: true, value: null });
    assert.equal(existsSync(join(host.appDataDir, 'settings.json')), false);
    const bad = await invokeFrom(main, 'set_auto_launch', { enabled: 'yes' });
    assert.equal(bad.error, 'invalid args `enabled` for command `set_auto_launch`: expected a boolean, found a string');
  });

  it('reports a missing notification service, after the permission line', async () => {
    const main = await host.pageFor('main');
    const r = await invokeFrom(main, 'show_notification', { title: 'Hi', body: 'there' });
    assert.equal(r.ok, false);
    assert.match(r.error, /^Failed to show notification: /);
    assert.match(host.stdout(), /Notification permission state: Granted\n/);
    assert.match(host.stderr(), /Failed to show notification: /);
    assert.doesNotMatch(host.stdout(), /Notification shown successfully/);
  });
});
