// Contacts, contact groups and the profile against a running velmor-server, with the change feeds seen by
// subscribed supabase-js clients.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from '../lib/server-harness.mjs';
import {
  makeUsers, okData, refused, befriend, changeFeed, upload, waitFor, sleep, api, PNG_1x1,
} from '../lib/server-resources.mjs';

let server;
const users = makeUsers(() => server);
before(async () => { server = await startServer(); });
after(async () => { await users.closeAll(); await server?.stop(); });

test('contact request, feeds of both parties, accept and the lists', async () => {
  const a = await users.user('ctA');
  const b = await users.user('ctB');
  const aOwn = await changeFeed(a, 'contacts-realtime', { event: '*', table: 'contacts', filter: `user_id=eq.${a.id}` });
  const bPending = await changeFeed(b, 'pending-contact-requests',
    { event: '*', table: 'contacts', filter: `contact_user_id=eq.${b.id}` });
  const bOwn = await changeFeed(b, 'contacts-realtime', { event: '*', table: 'contacts', filter: `user_id=eq.${b.id}` });

  // Exact texts the Add a Contact window turns into its own sentences.
  refused(await a.call('POST', '/api/contacts/request', { contactEmail: 'nobody@example.test' }), 404,
    'User with this email not found');
  const sent = okData(await a.call('POST', '/api/contacts/request', { contactEmail: `  ${b.email} ` }), 201);
  assert.equal(sent.contact.status, 'pending');
  assert.equal(sent.contact.contactUser.id, b.id);
  refused(await a.call('POST', '/api/contacts/request', { contactEmail: b.email }), 409, 'Contact already exists');

  const ins = await waitFor(() => bPending.events.find((e) => e.eventType === 'INSERT'), { what: 'pending insert' });
  assert.equal(ins.new.user_id, a.id);
  assert.equal(ins.new.contact_user_id, b.id);
  assert.equal(ins.new.status, 'pending');
  await waitFor(() => aOwn.events.find((e) => e.eventType === 'INSERT'), { what: "a's own insert" });

  const pending = okData(await b.call('GET', '/api/contacts/pending')).requests;
  assert.deepEqual(pending.map((r) => [r.id, r.status, r.contactUser.id]), [[sent.contact.id, 'pending', a.id]]);
  assert.deepEqual(okData(await a.call('GET', '/api/contacts/pending')).requests, []);

  // Only the receiver accepts.
  refused(await a.call('POST', '/api/contacts/accept', { requestId: sent.contact.id }), 404, 'Contact request not found');
  const acc = okData(await b.call('POST', '/api/contacts/accept', { requestId: sent.contact.id }));
  assert.equal(acc.contact.status, 'accepted');
  assert.equal(acc.contact.contactUser.id, a.id);

  const upd = await waitFor(() => bPending.events.find((e) => e.eventType === 'UPDATE'), { what: 'request update' });
  assert.equal(upd.new.status, 'accepted');
  assert.equal(upd.old.status, 'pending');
  await waitFor(() => bOwn.events.find((e) => e.eventType === 'INSERT' && e.new.contact_user_id === a.id),
    { what: "b's own relation" });

  for (const [u, other] of [[a, b], [b, a]]) {
    const list = okData(await u.call('GET', '/api/contacts?status=accepted')).contacts;
    assert.deepEqual(list.map((c) => c.contactUser.id), [other.id]);
    for (const key of ['id', 'email', 'username', 'displayName', 'personalMessage', 'displayPictureUrl', 'presenceStatus'])
      assert.ok(key in list[0].contactUser, key);
  }
  refused(await a.call('GET', '/api/contacts?status=friends'), 400);
});

test('the contact lists carry the relation records that the other routes give, whatever the texts', async () => {
  const a = await users.user('ctTxtA', { realtime: false });
  const b = await users.user('ctTxtB', { realtime: false });
  // Quotes, backslashes and characters beyond the BMP (names refuse control characters).
  const name = 'Zoë "Z" \\ ✓ 𝄞';
  const message = 'a "quoted" \\ message </script>';
  okData(await b.call('PUT', '/api/users/profile', { displayName: name, personalMessage: message }));
  const { aRel, bRel } = await befriend(a, b);
  const [listed] = okData(await a.call('GET', '/api/contacts?status=accepted')).contacts;
  const own = okData(await a.call('GET', '/api/contacts')).contacts;
  assert.deepEqual(own, [listed]);
  assert.equal(listed.contactUser.displayName, name);
  assert.equal(listed.contactUser.personalMessage, message);
  assert.equal(listed.contactUser.displayPictureUrl, null);
  assert.equal(listed.contactUser.isAiBot, false);
  // The same record as the request's reply gave, fields and types alike, but for the acceptance.
  assert.deepEqual({ ...listed, status: aRel.status, updatedAt: aRel.updatedAt }, aRel);
  // Blocked by the other party: listed, but seen offline.
  okData(await b.call('PUT', '/api/users/presence', { presenceStatus: 'busy' }));
  okData(await b.call('POST', `/api/contacts/${bRel.id}/block`, {}));
  const [seen] = okData(await a.call('GET', '/api/contacts?status=accepted')).contacts;
  assert.equal(seen.contactUser.presenceStatus, 'offline');
  // A pending request is listed the same way.
  const c = await users.user('ctTxtC', { realtime: false });
  const asked = okData(await c.call('POST', '/api/contacts/request', { contactEmail: a.email })).contact;
  const [request] = okData(await a.call('GET', '/api/contacts/pending')).requests;
  assert.deepEqual(Object.keys(request).sort(), Object.keys(asked).sort());
  assert.deepEqual(Object.keys(request.contactUser).sort(), Object.keys(asked.contactUser).sort());
  assert.equal(request.id, asked.id);
  assert.equal(request.contactUser.id, c.id);
});

test('decline, block, unblock and remove', async () => {
  const a = await users.user('blA');
  const b = await users.user('blB');
  const c = await users.user('blC', { realtime: false });
  const bPending = await changeFeed(b, 'pending', { event: '*', table: 'contacts', filter: `contact_user_id=eq.${b.id}` });

  const req = okData(await a.call('POST', '/api/contacts/request', { contactEmail: b.email })).contact;
  refused(await c.call('POST', '/api/contacts/decline', { requestId: req.id }), 404);
  okData(await b.call('POST', '/api/contacts/decline', { requestId: req.id }));
  const del = await waitFor(() => bPending.events.find((e) => e.eventType === 'DELETE'), { what: 'decline delete' });
  assert.equal(del.old.id, req.id);
  assert.deepEqual(okData(await a.call('GET', '/api/contacts')).contacts, []);

  const { aRel } = await befriend(a, b);
  // Only the owner of a relation blocks it.
  refused(await b.call('POST', `/api/contacts/${aRel.id}/block`, {}), 404, 'Contact not found');
  const blocked = okData(await a.call('POST', `/api/contacts/${aRel.id}/block`, {})).contact;
  assert.equal(blocked.status, 'blocked');
  assert.deepEqual(okData(await a.call('GET', '/api/contacts?status=blocked')).contacts.map((x) => x.id), [aRel.id]);
  refused(await a.call('POST', `/api/contacts/${aRel.id}/block`, {}), 409);
  assert.equal(okData(await a.call('POST', `/api/contacts/${aRel.id}/unblock`, {})).contact.status, 'accepted');
  refused(await a.call('POST', `/api/contacts/${aRel.id}/unblock`, {}), 409, 'Contact is not blocked');

  okData(await a.call('DELETE', `/api/contacts/${aRel.id}`));
  assert.deepEqual(okData(await a.call('GET', '/api/contacts')).contacts, []);
  assert.deepEqual(okData(await b.call('GET', '/api/contacts')).contacts, []);
  refused(await a.call('DELETE', `/api/contacts/${aRel.id}`), 404);
});

test('contact groups: owner only, order, memberships and their feeds', async () => {
  const a = await users.user('grA');
  const b = await users.user('grB');
  const other = await users.user('grX');
  const { aRel } = await befriend(a, b);
  const { aRel: xRelOfOther } = await befriend(other, b);
  const groupsFeed = await changeFeed(a, 'contact-groups-realtime', [
    { event: '*', table: 'contact_groups', filter: `user_id=eq.${a.id}` },
    { event: '*', table: 'contact_group_memberships', filter: `user_id=eq.${a.id}` },
  ]);
  const otherFeed = await changeFeed(other, 'spy', [{ event: '*', table: 'contact_groups' },
    { event: '*', table: 'contact_group_memberships' }]);

  for (const name of ['', '   ', 'x'.repeat(51)])
    refused(await a.call('POST', '/api/contact-groups', { name }), 400, 'Group name must be 1 to 50 characters');
  refused(await a.call('POST', '/api/contact-groups', { name: 7 }), 400);
  const g1 = okData(await a.call('POST', '/api/contact-groups', { name: ' Friends ' }), 201).group;
  const g2 = okData(await a.call('POST', '/api/contact-groups', { name: 'Work' }), 201).group;
  const g3 = okData(await a.call('POST', '/api/contact-groups', { name: 'é'.repeat(50) }), 201).group;
  assert.deepEqual([g1, g2, g3].map((g) => [g.name.length, g.displayOrder]), [[7, 0], [4, 1], [50, 2]]);
  assert.equal(g1.name, 'Friends');

  // A non-owner can neither see, rename, delete, reorder nor fill the group.
  assert.deepEqual(okData(await other.call('GET', '/api/contact-groups')).groups, []);
  refused(await other.call('PUT', `/api/contact-groups/${g1.id}`, { name: 'Mine' }), 404, 'Contact group not found');
  refused(await other.call('DELETE', `/api/contact-groups/${g1.id}`), 404);
  refused(await other.call('PUT', '/api/contact-groups/reorder', { groupOrders: [{ groupId: g1.id, displayOrder: 5 }] }), 404);
  refused(await other.call('PUT', '/api/contact-groups/contacts/bulk-update', { contactId: xRelOfOther.id, groupIds: [g1.id] }), 404);
  // The owner cannot put another user's relation into a group.
  refused(await a.call('PUT', '/api/contact-groups/contacts/bulk-update', { contactId: xRelOfOther.id, groupIds: [g1.id] }), 404,
    'Contact not found');

  const renamed = okData(await a.call('PUT', `/api/contact-groups/${g1.id}`, { name: 'Best friends' })).group;
  assert.equal(renamed.name, 'Best friends');
  const ren = await waitFor(() => groupsFeed.events.find((e) => e.eventType === 'UPDATE' && e.new.id === g1.id));
  assert.equal(ren.old.name, 'Friends');

  // Reorder: bad items are refused whole.
  refused(await a.call('PUT', '/api/contact-groups/reorder', { groupOrders: [{ groupId: g1.id, displayOrder: -1 }] }), 400);
  refused(await a.call('PUT', '/api/contact-groups/reorder', { groupOrders: 'x' }), 400);
  const reordered = okData(await a.call('PUT', '/api/contact-groups/reorder', {
    groupOrders: [{ groupId: g3.id, displayOrder: 0 }, { groupId: g1.id, displayOrder: 1 }, { groupId: g2.id, displayOrder: 2 }],
  })).groups;
  assert.deepEqual(reordered.map((g) => g.id), [g3.id, g1.id, g2.id]);
  assert.deepEqual(okData(await a.call('GET', '/api/contact-groups')).groups.map((g) => g.id), [g3.id, g1.id, g2.id]);

  const m1 = okData(await a.call('PUT', '/api/contact-groups/contacts/bulk-update', { contactId: aRel.id, groupIds: [g1.id, g2.id] })).memberships;
  assert.deepEqual(m1, [{ groupId: g1.id, contactId: aRel.id }, { groupId: g2.id, contactId: aRel.id }]);
  const m2 = okData(await a.call('PUT', '/api/contact-groups/contacts/bulk-update', { contactId: aRel.id, groupIds: [g2.id] })).memberships;
  assert.deepEqual(m2, [{ groupId: g2.id, contactId: aRel.id }]);
  assert.deepEqual(okData(await a.call('GET', '/api/contact-groups/memberships')).memberships, m2);
  await waitFor(() => groupsFeed.events.find((e) => e.table === 'contact_group_memberships' && e.eventType === 'DELETE'
    && e.old.group_id === g1.id), { what: 'membership delete' });

  okData(await a.call('DELETE', `/api/contact-groups/${g2.id}`));
  assert.deepEqual(okData(await a.call('GET', '/api/contact-groups/memberships')).memberships, []);
  await waitFor(() => groupsFeed.events.find((e) => e.table === 'contact_groups' && e.eventType === 'DELETE' && e.old.id === g2.id));
  await sleep(100);
  assert.deepEqual(otherFeed.events, [], "another user's group rows never reach this user");
});

test('profile: name and message limits, picture upload checked by content, removal, list and the users feed', async () => {
  const a = await users.user('prA');
  const watcher = await users.user('prW');
  await befriend(a, watcher);
  const feed = await changeFeed(watcher, 'presence-realtime', { event: 'UPDATE', table: 'users', filter: `id=eq.${a.id}` });

  const cases = [
    [{ displayName: 'x'.repeat(51) }, 'Display name must be at most 50 characters'],
    [{ personalMessage: 'y'.repeat(151) }, 'Personal message must be at most 150 characters'],
    [{ displayName: 5 }, 'displayName must be a string'],
    [{ displayPictureUrl: 'javascript:alert(1)' }, 'displayPictureUrl must be a built-in picture or a picture you uploaded'],
    [{}, undefined],
  ];
  for (const [body, error] of cases) refused(await a.call('PUT', '/api/users/profile', body), 400, error);
  assert.equal(okData(await a.call('GET', '/api/auth/me')).user.displayName, 'prA');

  const u = okData(await a.call('PUT', '/api/users/profile', { displayName: 'Ä'.repeat(50), personalMessage: ' Hi there ' })).user;
  assert.equal(u.displayName, 'Ä'.repeat(50));
  assert.equal(u.personalMessage, 'Hi there');
  const ev = await waitFor(() => feed.events[0], { what: 'users update' });
  assert.equal(ev.new.display_name, 'Ä'.repeat(50));
  assert.equal(ev.old.display_name, 'prA');
  for (const key of ['email', 'username', 'presence_status', 'personal_message', 'display_picture_url', 'created_at'])
    assert.ok(key in ev.old, `old row has ${key}`);

  const builtIn = okData(await a.call('PUT', '/api/users/profile', { displayPictureUrl: '/default-profile-pictures/rubber_ducky.png' })).user;
  assert.equal(builtIn.displayPictureUrl, '/default-profile-pictures/rubber_ducky.png');

  // Uploads: the receiver of a wrong type or content gets the window's text; nothing is stored.
  const gif = Buffer.from('GIF89a\x01\x00\x01\x00', 'latin1');
  const bad = [
    [{ bytes: gif, type: 'image/gif', filename: 'a.gif' }, 400, 'Invalid file type. Only JPEG and PNG images are allowed'],
    [{ bytes: gif, type: 'image/png', filename: 'fake.png' }, 400, 'Invalid file type. Only JPEG and PNG images are allowed'],
    [{ bytes: Buffer.alloc(5242881, 0), type: 'image/png', filename: 'big.png' }, 413, undefined],
  ];
  for (const [file, status, error] of bad) {
    const res = await upload(server, a.token, '/api/users/display-picture', [['file', file]]);
    refused(res, status, error);
  }
  refused(await upload(server, null, '/api/users/display-picture', [['file', { bytes: PNG_1x1, type: 'image/png', filename: 'p.png' }]]), 401);
  assert.deepEqual(okData(await a.call('GET', '/api/users/profile-pictures')).pictures, []);

  const up = okData(await upload(server, a.token, '/api/users/display-picture',
    [['file', { bytes: PNG_1x1, type: 'image/png', filename: 'me.png' }]]));
  assert.equal(up.user.displayPictureUrl, up.picture.pictureUrl);
  const served = await fetch(up.picture.pictureUrl);
  assert.equal(served.status, 200);
  assert.equal(served.headers.get('content-type'), 'image/png');
  assert.deepEqual(Buffer.from(await served.arrayBuffer()), PNG_1x1);
  const pics = okData(await a.call('GET', '/api/users/profile-pictures')).pictures;
  assert.deepEqual(pics.map((p) => [p.id, p.pictureUrl, p.fileName]), [[up.picture.id, up.picture.pictureUrl, 'me.png']]);
  await waitFor(() => feed.events.find((e) => e.new.display_picture_url === up.picture.pictureUrl), { what: 'picture update' });

  const removed = await api(server, 'DELETE', '/api/users/display-picture', { token: a.token, headers: { 'Content-Type': 'application/json' } });
  assert.equal(okData(removed).user.displayPictureUrl, null);
  await waitFor(() => feed.events.find((e) => e.old.display_picture_url === up.picture.pictureUrl && e.new.display_picture_url === null));

  const pres = okData(await a.call('PUT', '/api/users/presence', { presenceStatus: 'busy' })).user;
  assert.equal(pres.presenceStatus, 'busy');
});

// While a blocks c, c sees a offline everywhere: the contacts list, the users feed, presence and typing;
// the unblock shows the true status again. Nothing changes for a.
test('a blocked contact sees the blocker offline on the list, the users feed, presence and typing', async () => {
  const a = await users.user('bkA');
  const c = await users.user('bkC');
  const { aRel } = await befriend(a, c);
  const conv = okData(await a.call('POST', '/api/conversations', { type: 'one_on_one', participantIds: [c.id] })).conversation;
  const feed = await changeFeed(c, 'users-of-c', { event: 'UPDATE', table: 'users' });
  const ofA = () => feed.events.filter((e) => e.new.id === a.id);
  const presence = async (user, topic) => {
    const ch = user.client.channel(topic, { config: { presence: { key: user.id } } });
    await new Promise((resolve, reject) => ch.subscribe((s) => (s === 'SUBSCRIBED' ? resolve() : s !== 'CLOSED' && reject(new Error(s)))));
    return ch;
  };
  const [aOnline, cOnline] = [await presence(a, 'presence:online'), await presence(c, 'presence:online')];
  const [aTyping, cTyping] = [await presence(a, `conversation:${conv.id}`), await presence(c, `conversation:${conv.id}`)];
  await aOnline.track({ userId: a.id, status: 'online' });
  await aTyping.track({ userId: a.id, isTyping: true });
  await waitFor(() => cOnline.presenceState()[a.id] && cTyping.presenceState()[a.id], { what: 'a present for c' });
  const listed = async () => okData(await c.call('GET', '/api/contacts')).contacts.find((k) => k.contactUserId === a.id).contactUser;
  okData(await a.call('PUT', '/api/users/presence', { presenceStatus: 'busy' }));
  await waitFor(() => ofA().some((e) => e.new.presence_status === 'busy'), { what: 'busy on c\'s feed' });
  assert.equal((await listed()).presenceStatus, 'busy');

  okData(await a.call('POST', `/api/contacts/${aRel.id}/block`, {}));
  await waitFor(() => ofA().some((e) => e.new.presence_status === 'offline' && e.old.presence_status === 'busy'),
    { what: 'a turning offline on c\'s feed' });
  await waitFor(() => !cOnline.presenceState()[a.id] && !cTyping.presenceState()[a.id], { what: 'a gone from c\'s presence' });
  assert.equal((await listed()).presenceStatus, 'offline');
  const participants = okData(await c.call('POST', '/api/conversations', { type: 'one_on_one', participantIds: [a.id] })).conversation.participants;
  assert.equal(participants.find((p) => p.id === a.id).presenceStatus, 'offline');

  // a goes on: away, tracked again, typing again. c learns none of it; a sees herself and c as they are.
  const seen = feed.events.length;
  okData(await a.call('PUT', '/api/users/presence', { presenceStatus: 'away' }));
  await aOnline.track({ userId: a.id, status: 'away' });
  await aTyping.track({ userId: a.id, isTyping: false });
  await cOnline.track({ userId: c.id, status: 'online' });
  await waitFor(() => aOnline.presenceState()[c.id], { what: 'c present for a' });
  // The marker: c's own changes, made after all of a's: c's socket gets what the server sends it in order,
  // so anything of a's that reached c would have come before them.
  okData(await c.call('PUT', '/api/users/profile', { personalMessage: 'marker' }));
  await waitFor(() => feed.events.some((e) => e.new.id === c.id && e.new.personal_message === 'marker'), { what: "c's marker update" });
  await waitFor(() => cOnline.presenceState()[c.id], { what: 'c present for c' });
  assert.ok(feed.events.slice(seen).every((e) => e.new.id !== a.id || e.new.presence_status === 'offline'),
    JSON.stringify(feed.events.slice(seen)));
  assert.ok(!cOnline.presenceState()[a.id] && !cTyping.presenceState()[a.id], 'a stays hidden from c');
  assert.equal((await listed()).presenceStatus, 'offline');
  assert.equal(okData(await a.call('GET', '/api/auth/me')).user.presenceStatus, 'away');
  const aList = okData(await a.call('GET', '/api/contacts')).contacts.find((k) => k.contactUserId === c.id);
  assert.equal(aList.status, 'blocked');
  assert.equal(aList.contactUser.presenceStatus, 'online');

  okData(await a.call('POST', `/api/contacts/${aRel.id}/unblock`, {}));
  await waitFor(() => ofA().some((e) => e.new.presence_status === 'away' && e.old.presence_status === 'offline'),
    { what: 'a\'s true status on c\'s feed again' });
  await waitFor(() => cOnline.presenceState()[a.id]?.[0]?.status === 'away' && cTyping.presenceState()[a.id],
    { what: 'a back in c\'s presence' });
  assert.equal((await listed()).presenceStatus, 'away');
});
