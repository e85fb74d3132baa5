// The AI bots' animated pictures in the real program: they animate while the main window is shown, draw
// nothing while it is hidden in the tray or minimised, and come back showing the picture of the time
// now (the animation step follows the time since the picture was first shown, not the time drawn).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import { invokeFrom, sleep, waitFor } from '../lib/host-launch.mjs';
import { mouseClick, newAccount, registerViaUi, shot } from '../lib/ui.mjs';

const where = await isolate(import.meta.url, { timeout: 300000 });

// The animation steps the bots' pictures show now, and the page's clock.
const faces = (page) =>
  page.evaluate(() => ({
    frames: [...document.querySelectorAll('[data-part=face]')].map((g) => Number(g.dataset.frame)),
    now: performance.now(),
  }));

// Counts every change the pictures' faces get from now on.
const watchFaces = (page) =>
  page.evaluate(() => {
    window.__faceChanges = 0;
    window.__faceWatch?.disconnect();
    window.__faceWatch = new MutationObserver((records) => (window.__faceChanges += records.length));
    for (const g of document.querySelectorAll('[data-part=face]')) window.__faceWatch.observe(g, { attributes: true, subtree: true });
  });
const faceChanges = (page) => page.evaluate(() => window.__faceChanges);

const visibility = (page) => page.evaluate(() => document.visibilityState);

/** Out of view (by `putAway`), the pictures hold still; shown again, they are at the step of the time now. */
async function holdsStillOutOfView(main, what, putAway) {
  await putAway();
  await waitFor(async () => (await visibility(main)) === 'hidden', { what: `the main window ${what}` });
  const before = await faces(main);
  await watchFaces(main);
  // Nothing may happen here, so this waits on the clock: long enough for several blinks of breath.
  await sleep(2500);
  assert.equal(await faceChanges(main), 0, `the pictures drew while ${what}`);
  assert.deepEqual((await faces(main)).frames, before.frames);

  await invokeFrom(main, 'plugin:window|show');
  await waitFor(async () => (await visibility(main)) === 'visible', { what: `the main window shown after ${what}` });
  // Every picture moves on by the time it was out of view: its step is that of the time now.
  const shownAgain = await waitFor(
    async () => {
      const now = await faces(main);
      const away = Math.floor((now.now - before.now) / 16);
      return now.frames.some((f, i) => f >= before.frames[i] + away - 40) ? now : null;
    },
    { timeout: 10000, what: `the pictures at the time now after ${what}` },
  );
  await waitFor(async () => (await faceChanges(main)) > 0, { what: `the pictures animating after ${what}` });
  return shownAgain;
}

if (where.run) {
  test('the bots’ animated pictures rest while the main window is out of view', { timeout: 240000 }, async () => {
    const world = await startWorld();
    try {
      const h = await world.host('rest');
      const main = await h.pageFor('main');
      await registerViaUi(main, newAccount('rest'));
      await waitFor(async () => (await faces(main)).frames.length === 3, { timeout: 30000, what: 'three bots with pictures' });
      const first = await faces(main);
      await waitFor(async () => (await faces(main)).frames.some((f, i) => f > first.frames[i]), { what: 'the pictures animating' });

      // "Close" hides the main window in the tray; the tray's "Show Window" brings it back.
      await holdsStillOutOfView(main, 'hidden in the tray', () => mouseClick(main, 'button[aria-label=Close]'));
      await holdsStillOutOfView(main, 'minimised', () => mouseClick(main, 'button[aria-label=Minimize]'));
      await shot(main, 'avatars-after-minimise');
    } finally {
      await world.stop();
    }
  });
}
