// The Options window in a real host with six windows open: "Reset Defaults" asks in the program's own
// confirmation window; Cancel changes nothing, OK resets every window's settings at once and the host
// stays responsive. The display-picture window, one of the six, plays the sounds the host announces.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import { invokeFrom, openWindow, recordEvent } from '../lib/host-launch.mjs';
import { mouseClick, newAccount, openOptions, registerViaUi, screenShot, shot, waitFor, windowLabels } from '../lib/ui.mjs';

const where = await isolate(import.meta.url, { timeout: 300000 });

const QUESTION = 'Are you sure you want to reset all settings to their default values?';

// A click on a button that closes its own window: the window may be gone before the click's answer.
const clickClosing = (page, label) =>
  mouseClick(page, 'button', label).catch((error) => {
    if (!/Target closed|Session closed/.test(String(error?.message))) throw error;
  });

async function openConfirmation(host, options) {
  await mouseClick(options, 'button', 'Reset Defaults');
  const dialog = await host.pageFor('alert-dialog');
  await dialog.waitForFunction((q) => document.querySelector('[data-testid=alert-description]')?.textContent === q, { timeout: 20000 }, QUESTION);
  return dialog;
}

if (where.run) {
  test('Reset Defaults asks in the confirmation window; with six windows open the reset reaches all at once', { timeout: 240000 }, async () => {
    const world = await startWorld();
    try {
      const alice = newAccount('alice');
      const host = await world.host('alice');
      const main = await host.pageFor('main');
      await registerViaUi(main, alice);

      const options = await openOptions(host, main);
      for (const [label, url] of [
        ['profile-picture-upload', 'profile-picture-upload.html'],
        ['add-contact', 'add-contact.html'],
        ['add-group', 'add-group.html'],
        ['chat-nobody', 'chat-window.html?contactUserId=nobody&contactName=Nobody'],
      ]) {
        assert.equal((await openWindow(main, label, url, { width: 400, height: 300 })).ok, true, label);
      }
      const pages = { main, options };
      for (const label of ['profile-picture-upload', 'add-contact', 'add-group', 'chat-nobody']) pages[label] = await host.pageFor(label);
      // The main window also keeps a hidden toast window ready once signed in; it is not one of the six.
      const shown = (await windowLabels(host)).filter((label) => !label.startsWith('notification-'));
      assert.deepEqual(shown.sort(), ['add-contact', 'add-group', 'chat-nobody', 'main', 'options', 'profile-picture-upload']);

      // Settings away from their defaults, and every window listening for the reset.
      assert.equal((await invokeFrom(main, 'update_notification_settings', { notifications: { enabled: true, soundEnabled: true, soundVolume: 30, desktopAlerts: false } })).ok, true);
      const resets = {};
      for (const [label, page] of Object.entries(pages)) resets[label] = await recordEvent(page, 'settings-reset');

      // Cancel: nothing is reset, the dialog goes.
      let dialog = await openConfirmation(host, options);
      await shot(dialog, 'options-reset-confirmation');
      screenShot(world.display.display, 'options-reset-confirmation-screen');
      await clickClosing(dialog, 'Cancel');
      await waitFor(async () => !(await windowLabels(host)).includes('alert-dialog'), { what: 'the dialog closed' });
      assert.equal((await invokeFrom(main, 'get_settings')).value.notifications.soundVolume, 30);

      // OK: every window hears the reset, and the host answers right after.
      dialog = await openConfirmation(host, options);
      const clicked = Date.now();
      await clickClosing(dialog, 'OK');
      await Promise.all(
        Object.entries(resets).map(([label, read]) =>
          waitFor(async () => (await read()).length === 1, { timeout: 20000, what: `the reset in ${label}` }),
        ),
      );
      const heardAfter = Date.now() - clicked;
      const answer = await invokeFrom(main, 'get_settings');
      const answeredAfter = Date.now() - clicked;
      assert.deepEqual(answer.value.notifications, { enabled: true, soundEnabled: true, soundVolume: 80, desktopAlerts: true });
      await waitFor(async () => !(await windowLabels(host)).includes('alert-dialog'), { what: 'the dialog closed after OK' });
      await options.waitForFunction(() => !document.body.innerText.includes('Resetting...'), { timeout: 20000 });
      console.log(`reset heard by all six windows ${heardAfter} ms after OK; host answered ${answeredAfter} ms after OK`);
      for (const read of Object.values(resets)) assert.equal((await read()).length, 1, 'one reset per window');

      // A page that asks for the engine's own dialog is answered at once, and every window goes on.
      const asked = Date.now();
      assert.deepEqual(await options.evaluate(() => [window.confirm('Really?'), window.prompt('Name?'), window.alert('Hi')]), [false, null, null]); // alert's undefined arrives as null
      assert.equal((await invokeFrom(main, 'get_settings')).ok, true);
      console.log(`the engine's dialogs answered, and the main window after them, in ${Date.now() - asked} ms`);

      // The display-picture window plays an announced sound.
      const picture = pages['profile-picture-upload'];
      await picture.evaluate(() => {
        window.__played = [];
        const play = HTMLMediaElement.prototype.play;
        HTMLMediaElement.prototype.play = function () {
          window.__played.push(this.src);
          return play.call(this).catch(() => undefined);
        };
      });
      assert.equal((await invokeFrom(main, 'play_sound', { soundType: 'nudge', volume: 0.5 })).ok, true);
      await picture.waitForFunction(() => window.__played.some((src) => src.endsWith('/sounds/nudge.mp3')), { timeout: 20000 });
    } finally {
      await world.stop();
    }
  });
}
