// A user with a few hundred contacts on the real host: the list draws only the rows near its visible part,
// yet its headers count everyone; the mouse wheel scrolls it to a far contact with every row in place (no
// gaps, no overlaps), and a double click opens that conversation; a contact going offline above the
// visible part does not move what the user is looking at; collapsing a section closes the gap.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import {
  apiSession,
  befriend,
  newAccount,
  registerViaUi,
  shot,
  signInViaUi,
  signOutFromMenu,
  waitFor,
  waitText,
} from '../lib/ui.mjs';
import { api, seedContacts } from '../lib/server-harness.mjs';

const where = await isolate(import.meta.url, { timeout: 300000 });
const CONTACTS = 400;

// What the list's visible part shows, sampled every 6 px down its left side: the drawn rows and headers
// met, top to bottom, with where they are, and the places that show neither.
const visiblePart = (main) =>
  main.evaluate(() => {
    const list = document.querySelector('[data-testid=contact-list]');
    const r = list.getBoundingClientRect();
    const seen = [];
    const gaps = [];
    for (let y = r.top + 1; y < r.bottom - 1; y += 6) {
      const at = document.elementFromPoint(r.left + 40, y)?.closest('[data-testid=contact-row], [data-testid^=group-header-]');
      if (!at) {
        gaps.push(Math.round(y - r.top));
        continue;
      }
      const box = at.getBoundingClientRect();
      const name = at.dataset.testid === 'contact-row' ? at.querySelector('span.truncate').textContent : at.textContent;
      if (seen.at(-1)?.name !== name) seen.push({ name, top: box.top - r.top, bottom: box.bottom - r.top });
    }
    return { seen, gaps, scrollTop: list.scrollTop, scrollHeight: list.scrollHeight, drawn: list.querySelectorAll('[data-testid=contact-row]').length };
  });

// Every place in view shows a row or a header, and each one begins where the one above it ends.
function assertTiled(view, where) {
  assert.deepEqual(view.gaps, [], `${where}: nothing drawn at ${view.gaps.join(', ')} px`);
  for (let i = 1; i < view.seen.length; i++) {
    assert.ok(Math.abs(view.seen[i].top - view.seen[i - 1].bottom) < 1, `${where}: ${view.seen[i - 1].name} and ${view.seen[i].name} overlap or part`);
  }
}

// Waits until the list has stopped scrolling (a wheel notch may scroll smoothly over a few frames).
const settle = (main) =>
  main.evaluate(async () => {
    const list = document.querySelector('[data-testid=contact-list]');
    for (let last = -1, same = 0; same < 5; ) {
      await new Promise((r) => requestAnimationFrame(r));
      if (list.scrollTop === last) same++;
      else [last, same] = [list.scrollTop, 0];
    }
  });

const listCentre = (main) =>
  main.evaluate(() => {
    const b = document.querySelector('[data-testid=contact-list]').getBoundingClientRect();
    return { x: b.left + Math.min(60, b.width / 2), y: b.top + b.height / 2, top: b.top, bottom: b.bottom };
  });

if (where.run) {
  test(`a list of ${CONTACTS} contacts scrolls by wheel to a far contact, opened by a double click`, { skip: where.skip, timeout: 240000 }, async () => {
    const world = await startWorld();
    try {
      const owner = newAccount('many');
      // A real contact named to come first among the present ones, whose presence the test changes.
      const early = newAccount('early');
      const h = await world.host('many');
      const main = await h.pageFor('main');
      await registerViaUi(main, owner);
      await api(world.server, 'POST', '/api/auth/register', { body: { username: early.username, email: early.email, password: early.password } });
      const { tokenB: earlyToken } = await befriend(world.server, owner, early);
      await api(world.server, 'PUT', '/api/users/profile', { token: earlyToken, body: { displayName: 'A early bird' } });
      const { user } = await apiSession(world.server, owner);
      seedContacts(world.server, user.id, CONTACTS);
      await signOutFromMenu(main);
      await signInViaUi(main, owner);
      await waitText(main, `Offline (${CONTACTS / 2})`);
      await waitText(main, `Online (${CONTACTS / 2 + 1})`);

      const top = await visiblePart(main);
      assertTiled(top, 'at the top');
      assert.ok(top.drawn < 120, `only the rows near the visible part are drawn (${top.drawn})`);
      assert.ok(top.scrollHeight >= (CONTACTS + 1) * 36, 'the region is as tall as every row');
      await shot(main, 'contact-list-long-top');

      // Real wheel notches over the list, checking each resting place, until the far contact is in view.
      const far = `Contact ${String(CONTACTS - 1).padStart(5, '0')}`; // the last absent contact: the list's end
      const c = await listCentre(main);
      await main.mouse.move(c.x, c.y);
      let view = top;
      let middleShot = false;
      for (let i = 0; i < 400 && !view.seen.some((s) => s.name === far && s.bottom <= c.bottom - c.top); i++) {
        await main.mouse.wheel({ deltaY: 240 });
        await main.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        view = await visiblePart(main);
        assertTiled(view, `scrolled to ${view.scrollTop}`);
        if (!middleShot && view.scrollTop > view.scrollHeight / 2) {
          middleShot = true;
          await shot(main, 'contact-list-long-middle');
        }
      }
      await settle(main);
      view = await visiblePart(main);
      const target = view.seen.find((s) => s.name === far);
      assert.ok(target, `${far} came into view by wheel`);
      await shot(main, 'contact-list-long-end');
      const y = c.top + (target.top + target.bottom) / 2;
      await main.mouse.click(c.x, y);
      await main.mouse.click(c.x, y, { clickCount: 2 });
      const chat = await h.pageFor(`chat-seed-${CONTACTS - 1}`);
      await chat.waitForFunction((n) => document.body.innerText.includes(n), { timeout: 20000 }, far);

      // Scrolled into the middle of Offline: the first contact going offline leaves Online above the
      // visible part and joins Offline (by name) above it too; what is in view stays where it was.
      for (let i = 0; i < 20; i++) await main.mouse.wheel({ deltaY: -240 });
      await settle(main);
      const before = await visiblePart(main);
      const anchor = before.seen.find((s) => s.name.startsWith('Contact ') && s.top >= 0);
      await api(world.server, 'PUT', '/api/users/presence', { token: earlyToken, body: { presenceStatus: 'offline' } });
      await waitText(main, `Online (${CONTACTS / 2})`);
      await waitText(main, `Offline (${CONTACTS / 2 + 1})`);
      await settle(main);
      const after = await visiblePart(main);
      assertTiled(after, 'after a presence change');
      const moved = after.seen.find((s) => s.name === anchor.name);
      assert.ok(moved && Math.abs(moved.top - anchor.top) < 1, `${anchor.name} stayed at ${anchor.top} px (now ${moved?.top})`);

      // Back at the top by wheel, Online collapses: Offline's header and rows follow it at once.
      for (let i = 0; i < 200 && (await visiblePart(main)).scrollTop > 0; i++) {
        await main.mouse.wheel({ deltaY: -2400 });
        await settle(main);
      }
      const online = await main.evaluate(() => {
        const b = document.querySelector('[data-testid=group-header-online]').getBoundingClientRect();
        return { x: b.left + 40, y: b.top + b.height / 2 };
      });
      await main.mouse.click(online.x, online.y);
      // Online's header, then the bots' section (the server's own AI contacts), then Offline's.
      const offlineHeader = `Offline (${CONTACTS / 2 + 1})`;
      let collapsed;
      await waitFor(async () => (collapsed = await visiblePart(main)).seen[1]?.name.startsWith('Velmors'), {
        timeout: 5000,
        what: 'the next section right under Online',
      }).catch((e) => assert.fail(`${e.message}: ${JSON.stringify(collapsed)}`));
      assertTiled(collapsed, 'with Online collapsed');
      const names = collapsed.seen.map((s) => s.name);
      assert.equal(names[names.indexOf(offlineHeader) + 1], 'A early bird', names.join(' | '));
      assert.ok(!names.includes('Contact 00000'), 'no present contact is drawn');
      await shot(main, 'contact-list-long-collapsed');
    } finally {
      await world.stop();
    }
  });
}
