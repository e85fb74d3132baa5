import { test } from 'node:test';
import { isolate, startWorld } from '../../e2e/lib/world.mjs';
import { newAccount, registerViaUi, signOutFromMenu, waitSignedIn, waitText } from '../../e2e/lib/ui.mjs';
import { sleep } from '../../e2e/lib/host-launch.mjs';
const where = await isolate(import.meta.url, { timeout: 900000 });
async function counters(page) {
  const cdp = await page.createCDPSession();
  await cdp.send('HeapProfiler.enable');
  for (let i = 0; i < 3; i++) { await cdp.send('HeapProfiler.collectGarbage'); await sleep(300); }
  const c = await cdp.send('Memory.getDOMCounters');
  await cdp.detach();
  return c;
}
const submitThen = (what) => `(() => {
  const form = document.querySelector('form');
  form.requestSubmit();
  const removed = [...document.querySelectorAll(${JSON.stringify(what)})];
  const holder = document.createElement('div');
  for (const el of removed) holder.appendChild(el);
  window.__removedCount = holder.querySelectorAll('*').length + removed.length;
})()`;
const fill = `(() => {
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  for (const [id, v] of [['signin-email', window.__email], ['signin-password', window.__password]]) {
    const el = document.getElementById(id);
    set.call(el, v);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }
})()`;
const variants = {
  typed: { type: true, then: `document.querySelector('form').requestSubmit()` },
  setValue: { type: false, then: `(${fill}, setTimeout(() => document.querySelector('form').requestSubmit(), 100))` },
  typedClickedAway: { type: true, clickAway: true, then: `document.querySelector('form').requestSubmit()` },
};
if (where.run) {
  test('leak experiment', { skip: where.skip, timeout: 880000 }, async () => {
    const world = await startWorld();
    try {
      for (const [name, before] of Object.entries(variants)) {
        const account = newAccount('exp');
        const h = await world.host(`exp${name}`);
        const main = await h.pageFor('main');
        await registerViaUi(main, account);
        const seen = [];
        for (let c = 0; c < 5; c++) {
          await signOutFromMenu(main);
          await sleep(1500);
          await waitText(main, 'Get a new account');
          await main.evaluate((a) => { window.__email = a.email; window.__password = a.password; }, account);
          if (before.type) {
            await main.click('#signin-email', { clickCount: 3 });
            await main.type('#signin-email', account.email);
            await main.click('#signin-password', { clickCount: 3 });
            await main.type('#signin-password', account.password);
          }
          if (before.clickAway) await main.mouse.click(200, 5);
          await main.evaluate(before.then);
          await waitSignedIn(main);
          await waitText(main, 'Add a Contact');
          await sleep(1500);
          const k = await counters(main);
          seen.push(`${k.nodes}/${k.jsEventListeners}`);
        }
        console.log(`${name}: removed ${await main.evaluate(() => window.__removedCount)}; nodes/listeners ${seen.join(' -> ')}`);
        await h.stop();
      }
    } finally {
      await world.stop();
    }
  });
}
