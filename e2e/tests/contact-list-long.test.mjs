// A user with a few hundred contacts on the real host: the list draws only the rows near its visible part,
// yet its headers count everyone; the mouse wheel scrolls it to a far contact with every row in place (no
// gaps, no overlaps), and a double click opens that conversation; a contact going offline or coming back
// above the visible part does not move what the user is looking at; collapsing a section closes the gap;
// a group dragged over another takes its place. Signing in reads the contact list once.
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
import { sleep } from '../lib/wait.mjs';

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
  test(`a list of ${CONTACTS} contacts scrolls by wheel to a far contact, opened by a double click`, { timeout: 240000 }, async () => {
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
      const { user, token } = await apiSession(world.server, owner);
      seedContacts(world.server, user.id, CONTACTS);
      // Two groups of a few seeded contacts each, "Family" above "Work".
      const groupIds = [];
      for (const name of ['Family', 'Work']) {
        const made = await api(world.server, 'POST', '/api/contact-groups', { token, body: { name } });
        groupIds.push(made.body.data.group.id);
      }
      for (let i = 0; i < 8; i++) {
        const body = { contactId: `k-${i}`, groupIds: [groupIds[i < 4 ? 0 : 1]] };
        assert.ok((await api(world.server, 'PUT', '/api/contact-groups/contacts/bulk-update', { token, body })).body.success);
      }
      await signOutFromMenu(main);
      // Every contact-list request of the sign-in, as the engine's network log shows them.
      const contactReads = [];
      const onRequest = (request) => {
        if (/\/api\/contacts\?status=accepted$/.test(request.url())) contactReads.push(request.url());
      };
      main.on('request', onRequest);
      // The joins of the list's two live feeds, as the server's replies reach the page's socket.
      const joined = new Set();
      const cdp = await main.createCDPSession();
      await cdp.send('Network.enable');
      cdp.on('Network.webSocketFrameReceived', ({ response }) => {
        try {
          const frame = JSON.parse(response.payloadData);
          if (frame.event === 'phx_reply' && frame.payload?.status === 'ok') joined.add(frame.topic);
        } catch {
          /* not a JSON frame */
        }
      });
      await signInViaUi(main, owner);
      await waitText(main, `Offline (${CONTACTS / 2})`);
      await waitText(main, `Online (${CONTACTS / 2 + 1})`);
      // The list is read once its feeds have joined, or read again when one joins after the read began.
      await waitFor(() => joined.has('realtime:contacts-realtime') && joined.has('realtime:presence-realtime'), {
        what: 'the contact feeds to join',
      });
      // Such a second read leaves at the join, after no more than the session read the request waits for
      // (milliseconds here): a second after both joins bounds it.
      await sleep(1000);
      main.off('request', onRequest);
      await cdp.detach();
      assert.equal(contactReads.length, 1, `the contact list was read ${contactReads.length} times at sign-in`);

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

      // Scrolled into the middle of Online: the same contact coming back joins Online at its top, above the
      // visible part, and every present contact in view moves one row down the list; the view follows them.
      for (let i = 0; i < 20; i++) await main.mouse.wheel({ deltaY: -240 });
      await settle(main);
      const inOnline = await visiblePart(main);
      const present = inOnline.seen.find((s) => s.name.startsWith('Contact ') && s.top >= 0);
      assert.ok(Number(present.name.slice(-5)) % 2 === 0, `${present.name} is in Online`);
      await api(world.server, 'PUT', '/api/users/presence', { token: earlyToken, body: { presenceStatus: 'online' } });
      await waitText(main, `Online (${CONTACTS / 2 + 1})`);
      await settle(main);
      const followed = await visiblePart(main);
      assertTiled(followed, 'after a contact joined Online above');
      const still = followed.seen.find((s) => s.name === present.name);
      assert.ok(still && Math.abs(still.top - present.top) < 1, `${present.name} stayed at ${present.top} px (now ${still?.top})`);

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
      // Online's header, then the bots' section (the server's own AI contacts), then the groups.
      let collapsed;
      await waitFor(async () => (collapsed = await visiblePart(main)).seen[1]?.name.startsWith('Velmors'), {
        timeout: 5000,
        what: 'the next section right under Online',
      }).catch((e) => assert.fail(`${e.message}: ${JSON.stringify(collapsed)}`));
      assertTiled(collapsed, 'with Online collapsed');
      const names = collapsed.seen.map((s) => s.name);
      assert.deepEqual(names.slice(names.indexOf('Nova'), names.indexOf('Nova') + 7), ['Nova', 'Family (4)', 'Contact 00000', 'Contact 00001', 'Contact 00002', 'Contact 00003', 'Work (4)'], names.join(' | '));
      await shot(main, 'contact-list-long-collapsed');

      // The groups, between the bots and Offline, are dragged by the mouse: Work's block over Family's.
      const headerBox = (id) =>
        main.evaluate((key) => {
          const b = document.querySelector(`[data-testid=group-header-${key}]`).getBoundingClientRect();
          return { x: b.left + 60, y: b.top + b.height / 2 };
        }, id);
      const [family, work] = groupIds;
      const from = await headerBox(work);
      const to = await headerBox(family);
      await main.mouse.move(from.x, from.y);
      await main.mouse.down();
      await main.mouse.move(from.x, from.y - 12, { steps: 3 });
      await main.mouse.move(to.x, to.y - 10, { steps: 12 });
      await main.mouse.up();
      const order = () =>
        main.evaluate(() => [...document.querySelectorAll('[data-testid^=sortable-group-]')].map((g) => g.querySelector('span').textContent));
      await waitFor(async () => (await order()).join() === 'Work (4),Family (4)', { timeout: 10000, what: 'Work above Family' }).catch(async (e) =>
        assert.fail(`${e.message}: ${(await order()).join()}`),
      );
      await waitFor(
        async () => {
          const groups = (await api(world.server, 'GET', '/api/contact-groups', { token })).body.data.groups;
          return groups.map((g) => `${g.name}:${g.displayOrder}`).join() === 'Work:0,Family:1';
        },
        { timeout: 10000, what: 'the new order at the server' },
      );
      // The blocks slide into their new places: wait until no transition or animation is running.
      await waitFor(() => main.evaluate(() => document.getAnimations().length === 0), { timeout: 10000, what: 'the blocks at rest' });
      assertTiled(await visiblePart(main), 'after the drag');
      await shot(main, 'contact-list-long-dragged');

      // A group name of 50 letters without a space: cut with an ellipsis, its count still in view, and the
      // list never scrolls sideways.
      const longName = 'Abcdefghij'.repeat(5);
      const long = await api(world.server, 'POST', '/api/contact-groups', { token, body: { name: longName } });
      assert.ok(long.body.success, long.text);
      const longId = long.body.data.group.id;
      const layout = () =>
        main.evaluate((key) => {
          const list = document.querySelector('[data-testid=contact-list]');
          const header = document.querySelector(`[data-testid=group-header-${key}]`);
          if (!header) return null;
          const title = [...header.querySelectorAll('span')].find((s) => s.textContent === header.textContent.replace(/ \(\d+\)$/, ''));
          const listBox = list.getBoundingClientRect();
          // The other headers' names are short: none of them is cut.
          const shortCut = [...document.querySelectorAll('[data-testid^=group-header-]')]
            .filter((h) => h !== header)
            .flatMap((h) => [...h.querySelectorAll('span')].filter((s) => s.scrollWidth > s.clientWidth + 1).map(() => h.textContent));
          return {
            shortCut,
            text: header.textContent,
            sideways: list.scrollWidth - list.clientWidth,
            cut: title ? title.scrollWidth > title.clientWidth && getComputedStyle(title).textOverflow === 'ellipsis' : false,
            headerRight: Math.round(header.getBoundingClientRect().right - listBox.right),
          };
        }, longId);
      await waitFor(async () => (await layout())?.text === `${longName} (0)`, { timeout: 10000, what: 'the long group header' });
      const seen = await layout();
      assert.deepEqual(
        { sideways: seen.sideways, cut: seen.cut, inside: seen.headerRight <= 0, shortCut: seen.shortCut },
        { sideways: 0, cut: true, inside: true, shortCut: [] },
        JSON.stringify(seen),
      );
      await main.evaluate((key) => document.querySelector(`[data-testid=group-header-${key}]`).scrollIntoView(), longId);
      await shot(main, 'contact-list-long-group-name');
    } finally {
      await world.stop();
    }
  });
}
