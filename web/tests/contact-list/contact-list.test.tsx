import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { QueryClientProvider } from '@tanstack/react-query';
import { openChatWindow } from '@/lib/host/commands';
import {
  ContactList,
  buildSections,
  deleteGroupDescription,
  dialogAddress,
  isPresent,
  notificationSenderName,
  onlineEmptyText,
  presenceDotClass,
  reorderAfterDrop,
  sectionsLayout,
} from '@/features/contact-list';
import { contactKeys } from '@/features/contacts';
import { contactGroupKeys } from '@/features/groups';
import type { ContactGroup } from '@/features/groups';
import { contact, makeClient } from '../contacts/fakes';

const fakes = await vi.hoisted(async () => (await import('../contacts/fakes')).createFakes());
const host = vi.hoisted(() => {
  const listeners = new Map<string, Array<(e: { payload: unknown }) => void>>();
  const windows: Array<{ label: string; url: string; options: Record<string, unknown>; handlers: Array<[string, (e: unknown) => void]> }> = [];
  const add = (event: string, handler: (e: { payload: unknown }) => void) => {
    listeners.set(event, [...(listeners.get(event) ?? []), handler]);
    return Promise.resolve(() => {
      listeners.set(event, (listeners.get(event) ?? []).filter((h) => h !== handler));
    });
  };
  return {
    listeners,
    windows,
    add,
    fire(event: string, payload?: unknown) {
      (listeners.get(event) ?? []).forEach((h) => h({ payload }));
    },
    notice(index: number, kind: 'created' | 'error') {
      windows[index]?.handlers.filter(([k]) => k === kind).forEach(([, h]) => h({ event: kind, payload: null }));
    },
  };
});
const unread = vi.hoisted(() => ({ counts: {} as Record<string, number> }));

vi.mock('@/lib/api-client', () => fakes.apiModule);
vi.mock('@/lib/backend-client', () => ({ backendClient: fakes.backendClient }));
vi.mock('@/lib/host/event', () => ({ listen: host.add, emit: vi.fn(async () => undefined) }));
vi.mock('@/lib/host/window', () => ({
  HostWindow: class {},
  getCurrentWindow: () => ({ label: 'main', listen: host.add }),
}));
vi.mock('@/lib/host/commands', () => ({ openChatWindow: vi.fn(async () => null) }));
vi.mock('@/lib/host/webview-window', () => ({
  WebviewWindow: vi.fn(function (label: string, options: { url: string }) {
    const record = { label, url: options.url, options, handlers: [] as Array<[string, (e: unknown) => void]> };
    host.windows.push(record);
    return {
      label,
      once(kind: string, handler: (e: unknown) => void) {
        record.handlers.push([kind, handler]);
        return Promise.resolve(() => undefined);
      },
    };
  }),
}));
vi.mock('@/features/messages', () => ({ useUnreadCounts: () => ({ data: unread.counts }), unreadMarks: (counts: unknown) => counts, prepareConversation: vi.fn() }));

// ---- rules ------------------------------------------------------------------------------------------------

describe('presence rules', () => {
  it.each([
    ['online', true, 'bg-qiv-online'],
    ['away', true, 'bg-qiv-away'],
    ['be_right_back', true, 'bg-qiv-away'],
    ['on_the_phone', true, 'bg-qiv-away'],
    ['out_to_lunch', true, 'bg-qiv-away'],
    ['busy', true, 'bg-qiv-busy'],
    ['appear_offline', false, 'bg-gray-400'],
    ['offline', false, 'bg-gray-400'],
    [undefined, false, 'bg-gray-400'],
    ['dancing', false, 'bg-gray-400'],
  ])('%s: present %s, dot %s', (status, present, dot) => {
    expect(isPresent(status)).toBe(present);
    expect(presenceDotClass(status)).toBe(dot);
  });
});

const group = (id: string, displayOrder: number, name = id): ContactGroup => ({ id, name, displayOrder });

describe('sections', () => {
  const a = contact('c1', { presenceStatus: 'online' });
  const b = contact('c2', { presenceStatus: 'appear_offline' });
  const c = contact('c3', { presenceStatus: 'busy' });
  const groups = [group('g1', 0), group('g2', 1), group('g3', 2)];

  it('splits by presence in reply order and lists group members in the accepted order', () => {
    const sections = buildSections([a, b, c], [contact('x', {}, 'blocked')], groups, { g1: ['c3', 'c1'], g2: ['c1'] });
    expect(sections.online.map((x) => x.id)).toEqual(['c1', 'c3']);
    expect(sections.offline.map((x) => x.id)).toEqual(['c2']);
    expect(sections.blocked.map((x) => x.id)).toEqual(['x']);
    // c1 is in two groups: listed there twice and once under Online.
    expect(sections.groups.map((s) => [s.group.id, s.members.map((m) => m.id)])).toEqual([
      ['g1', ['c1', 'c3']],
      ['g2', ['c1']],
      ['g3', []],
    ]);
  });

  it('before the membership map is loaded every group is empty; unknown relation ids are ignored', () => {
    expect(buildSections([a], [], groups, undefined).groups.every((s) => s.members.length === 0)).toBe(true);
    expect(buildSections([a], [], groups, { g1: ['gone'] }).groups[0]?.members).toEqual([]);
  });

  it.each([
    [0, 'Start adding contacts'],
    [3, 'All of your contacts are offline'],
  ])('with %i accepted contacts the empty Online text is "%s"', (count, text) => {
    expect(onlineEmptyText(count)).toBe(text);
  });
});

describe('drop of a group', () => {
  const list = [group('a', 0), group('b', 1), group('c', 2)];
  it.each([
    ['no target', 'a', null, null],
    ['onto itself', 'b', 'b', null],
    ['dragged group not cached', 'z', 'a', null],
    ['target not cached', 'a', 'z', null],
    ['first onto last', 'a', 'c', ['b', 'c', 'a']],
    ['last onto first', 'c', 'a', ['c', 'a', 'b']],
    ['middle onto first', 'b', 'a', ['b', 'a', 'c']],
  ])('%s', (_case, active, over, order) => {
    const orders = reorderAfterDrop(list, active, over);
    expect(orders?.map((o) => o.groupId) ?? null).toEqual(order);
    if (orders) expect(orders.map((o) => o.displayOrder)).toEqual([0, 1, 2]);
  });
  it('sends nothing without a cached list', () => {
    expect(reorderAfterDrop(undefined, 'a', 'b')).toBeNull();
  });
});

describe('the arrangement of the sections', () => {
  const sections = (online: number, offline: number, groups: Array<[string, number]>) =>
    buildSections(
      Array.from({ length: online + offline }, (_, i) => contact(`c${i}`, { id: `u${i}`, presenceStatus: i < online ? 'online' : 'offline' })),
      [],
      groups.map(([id], order) => group(id, order)),
      Object.fromEntries(groups.map(([id, members]) => [id, Array.from({ length: members }, (_, i) => `c${i}`)])),
    );
  const open = () => false;
  const base = sectionsLayout(sections(2, 2, [['g1', 1], ['g2', 1]]), 0, 0, open);
  it.each([
    ['the same data again', sectionsLayout(sections(2, 2, [['g1', 1], ['g2', 1]]), 0, 0, open), false],
    ['a contact moving from Online to Offline', sectionsLayout(sections(1, 3, [['g1', 1], ['g2', 1]]), 0, 0, open), true],
    ['two groups of one size swapped', sectionsLayout(sections(2, 2, [['g2', 1], ['g1', 1]]), 0, 0, open), true],
    ['a group growing', sectionsLayout(sections(2, 2, [['g1', 2], ['g2', 1]]), 0, 0, open), true],
    ['a request coming in above', sectionsLayout(sections(2, 2, [['g1', 1], ['g2', 1]]), 1, 0, open), true],
    ['a section collapsed', sectionsLayout(sections(2, 2, [['g1', 1], ['g2', 1]]), 0, 0, (key) => key === 'online'), true],
  ])('%s: changed %s', (_, layout, changed) => {
    expect(layout !== base).toBe(changed);
  });
});

describe('dialog addresses and names', () => {
  it('encodes every query value as a URI component', () => {
    const address = dialogAddress('/alert-dialog.html', { title: 'Delete Group', description: deleteGroupDescription('A&B #1 + 50%'), event: 'delete-group' });
    const params = new URLSearchParams(address.split('?')[1]);
    expect(params.get('description')).toBe('Are you sure you want to delete the group "A&B #1 + 50%"?\n\nContacts in this group will not be removed.');
    expect(params.get('event')).toBe('delete-group');
    expect(address).not.toContain('#');
  });

  const accepted = [contact('c1', { id: 'u1', displayName: 'Ann', email: 'ann@x.co' }), contact('c2', { id: 'u2', displayName: '', email: 'bo@x.co' })];
  const bots = [
    { id: 'b1', username: 'gpt', email: 'gpt@bots', displayName: 'GPT' },
    { id: 'b2', username: 'nob', email: '', displayName: '' },
  ];
  it.each([
    ['u1', 'Ann'],
    ['u2', 'bo@x.co'],
    ['b1', 'GPT'],
    ['b2', ''],
    ['stranger', ''],
  ])('a toast from %s opens with the name "%s"', (senderId, name) => {
    expect(notificationSenderName(senderId, accepted, bots)).toBe(name);
  });
});

// ---- the view ---------------------------------------------------------------------------------------------

interface Data {
  accepted?: unknown[];
  blocked?: unknown[];
  groups?: ContactGroup[];
  memberships?: Array<{ groupId: string; contactId: string }>;
  bots?: unknown[];
  requests?: unknown[];
}

function serve(data: Data) {
  fakes.setRoute((path, method) => {
    if (method === 'GET') {
      if (path === '/api/contacts?status=accepted') return { success: true, data: { contacts: data.accepted ?? [] } };
      if (path === '/api/contacts?status=blocked') return { success: true, data: { contacts: data.blocked ?? [] } };
      if (path === '/api/contacts/pending') return { success: true, data: { requests: data.requests ?? [] } };
      if (path === '/api/contact-groups') return { success: true, data: { groups: data.groups ?? [] } };
      if (path === '/api/contact-groups/memberships') return { success: true, data: { memberships: data.memberships ?? [] } };
      if (path === '/api/bots') return { success: true, data: { bots: data.bots ?? [] } };
    }
    return { success: true, data: { ok: true } };
  });
}

async function showList(data: Data) {
  serve(data);
  const view = render(
    <QueryClientProvider client={makeClient()}>
      <ContactList />
    </QueryClientProvider>,
  );
  await waitFor(() => expect(screen.queryByText('Loading contacts...')).toBeNull());
  return view;
}
const headerText = (key: string) => screen.getByTestId(`group-header-${key}`).textContent;

vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  fakes.reset();
  host.listeners.clear();
  host.windows.length = 0;
  unread.counts = {};
  vi.mocked(openChatWindow).mockClear();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('ContactList', () => {
  it('a user with nothing sees Online (0) with "Start adding contacts" and Offline (0), nothing else', async () => {
    await showList({});
    expect(screen.getAllByTestId(/^group-header-/).map((h) => h.textContent)).toEqual(['Online (0)', 'Offline (0)']);
    expect(screen.getByText('Start adding contacts')).toBeInTheDocument();
  });

  it('with everyone absent the Online text stays visible even after Online was collapsed', async () => {
    await showList({ accepted: [contact('c1', { presenceStatus: 'offline' })] });
    await userEvent.click(screen.getByTestId('group-header-online'));
    expect(screen.getByText('All of your contacts are offline')).toBeInTheDocument();
    expect(headerText('offline')).toBe('Offline (1)');
  });

  it('lists a be_right_back contact under Online with the away dot and the raw value as tooltip; headers collapse', async () => {
    await showList({
      accepted: [contact('c1', { displayName: 'Bea', presenceStatus: 'be_right_back', personalMessage: 'brb' }), contact('c2', { username: 'al', presenceStatus: 'appear_offline' })],
    });
    const rows = screen.getAllByTestId('contact-row');
    expect(rows.map((r) => r.textContent)).toEqual(['BBeabrb', 'Aal']);
    const dot = within(rows[0] as HTMLElement).getByTestId('presence-dot');
    expect(dot).toHaveClass('bg-qiv-away');
    expect(dot).toHaveAttribute('title', 'be_right_back');
    expect(within(rows[1] as HTMLElement).getByTestId('presence-dot')).toHaveClass('bg-gray-400');
    await userEvent.click(screen.getByTestId('group-header-online'));
    expect(screen.getAllByTestId('contact-row')).toHaveLength(1);
  });

  it('shows requests, bots, groups (a contact in two groups three times) and blocked relations in order', async () => {
    const ann = contact('c1', { id: 'u1', displayName: 'Ann', presenceStatus: 'online' });
    unread.counts = { u1: 2 };
    await showList({
      accepted: [ann],
      blocked: [contact('c9', { displayName: 'Zed' }, 'blocked')],
      groups: [group('g1', 0, 'Family'), group('g2', 1, 'Work'), group('g3', 2, 'Empty')],
      memberships: [{ groupId: 'g1', contactId: 'c1' }, { groupId: 'g2', contactId: 'c1' }],
      bots: [{ id: 'b1', username: 'gpt', email: 'gpt@bots', displayName: 'GPT', presenceStatus: 'online' }],
      requests: [contact('r1', { displayName: 'Newbie', email: 'new@x.co' }, 'pending')],
    });
    await waitFor(() => expect(headerText('g1')).toBe('Family (1)'));
    expect(screen.getAllByTestId(/^group-header-/).map((h) => h.textContent)).toEqual([
      'Pending Requests (1)',
      'Online (1)',
      'Velmors (1)',
      'Family (1)',
      'Work (1)',
      'Empty (0)',
      'Offline (0)',
      'Blocked (1)',
    ]);
    expect(screen.getAllByText('Ann')).toHaveLength(3);
    expect(screen.getAllByTestId('contact-row').filter((r) => r.dataset.unread === 'true')).toHaveLength(3);
    expect(screen.getByText('wants to add you as a contact')).toBeInTheDocument();
  });

  it('a long list draws only the rows near the visible part, counts every contact and keeps the full height', async () => {
    const accepted = Array.from({ length: 500 }, (_, i) =>
      contact(`c${i}`, { id: `u${i}`, displayName: `Contact ${i}`, presenceStatus: i % 2 === 0 ? 'online' : 'offline' }),
    );
    await showList({ accepted });
    expect(headerText('online')).toBe('Online (250)');
    expect(headerText('offline')).toBe('Offline (250)');
    const drawn = screen.getAllByTestId('contact-row');
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.length).toBeLessThan(100);
    expect(drawn[0]).toHaveTextContent('Contact 0');
    // Each section stands for all of its rows: drawn rows and the space of the others add up to 250 rows.
    for (const section of document.querySelectorAll<HTMLElement>('[data-rows]')) {
      const rows = section.querySelectorAll('[data-testid=contact-row]').length;
      const space = [...section.children].filter((c) => c.getAttribute('aria-hidden')).reduce((sum, c) => sum + parseFloat((c as HTMLElement).style.height), 0);
      expect(section.dataset.rows).toBe('250');
      expect(space + rows * 36).toBe(250 * 36);
    }
  });

  it('measures where its sections are only when they may have moved, not for a change inside a row', async () => {
    const members = (n: number, from: number) => Array.from({ length: n }, (_, i) => ({ groupId: '', contactId: `c${from + i}` }));
    const accepted = Array.from({ length: 500 }, (_, i) =>
      contact(`c${i}`, { id: `u${i}`, displayName: `Contact ${i}`, presenceStatus: i % 2 === 0 ? 'online' : 'offline' }),
    );
    serve({
      accepted,
      groups: [group('g1', 0, 'One'), group('g2', 1, 'Two')],
      memberships: [...members(3, 0).map((m) => ({ ...m, groupId: 'g1' })), ...members(3, 10).map((m) => ({ ...m, groupId: 'g2' }))],
    });
    const client = makeClient();
    render(
      <QueryClientProvider client={client}>
        <ContactList />
      </QueryClientProvider>,
    );
    await waitFor(() => expect(headerText('g2')).toBe('Two (3)'));
    const measured = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect');
    type Row = (typeof accepted)[number];
    // The cache tells its observers in a later task: the step ends once the list has drawn the change.
    const settle = (set: () => void) =>
      act(async () => {
        set();
        await new Promise((resolve) => setTimeout(resolve, 20));
      });
    const change = (edit: (list: Row[]) => Row[]) => settle(() => client.setQueryData<Row[]>(contactKeys.list('accepted'), (list) => edit(list ?? [])));
    const steps: Array<[string, () => unknown, boolean]> = [
      ['a drawn contact’s personal message', () => change((list) => list.map((c, i) => (i === 0 ? { ...c, contactUser: { ...c.contactUser, personalMessage: 'new words' } } : c))), false],
      ['a contact going offline', () => change((list) => list.map((c, i) => (i === 2 ? { ...c, contactUser: { ...c.contactUser, presenceStatus: 'offline' } } : c))), true],
      ['two groups of one size swapping places', () => settle(() => client.setQueryData(contactGroupKeys.lists, [group('g2', 0, 'Two'), group('g1', 1, 'One')])), true],
      ['a section closed', () => userEvent.click(screen.getByTestId('group-header-online')), true],
    ];
    for (const [what, step, measures] of steps) {
      measured.mockClear();
      await step();
      expect(measured.mock.calls.length > 0, what).toBe(measures);
    }
    expect(screen.getByText('new words')).toBeInTheDocument();
    expect(screen.getAllByTestId(/^group-header-/).map((h) => h.textContent)).toEqual(['Online (249)', 'Two (3)', 'One (3)', 'Offline (251)']);
  });

  it('a double click opens the conversation with the user id and the name', async () => {
    await showList({ accepted: [contact('c1', { id: 'u1', username: 'annie', displayName: '', presenceStatus: 'online' })] });
    await userEvent.dblClick(screen.getByText('annie'));
    expect(openChatWindow).toHaveBeenCalledWith('u1', 'annie');
  });

  it('a toast click opens the sender’s conversation, with an empty name for a stranger', async () => {
    await showList({ accepted: [contact('c1', { id: 'u1', displayName: 'Ann', presenceStatus: 'online' })] });
    act(() => host.fire('chat-notification-clicked', { senderId: 'u1' }));
    act(() => host.fire('chat-notification-clicked', { senderId: 'nobody' }));
    expect(vi.mocked(openChatWindow).mock.calls).toEqual([
      ['u1', 'Ann'],
      ['nobody', ''],
    ]);
  });

  it('contact menus: accepted and blocked relations have their items; Block acts at once', async () => {
    await showList({
      accepted: [contact('c1', { id: 'u1', displayName: 'Ann & Co', presenceStatus: 'online' })],
      blocked: [contact('c9', { id: 'u9', displayName: 'Zed' }, 'blocked')],
    });
    fireEvent.contextMenu(screen.getByText('Ann & Co'), { clientX: 40, clientY: 50 });
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual(['Add to Group', 'Block Contact', 'Remove Contact']);
    await userEvent.click(screen.getByRole('menuitem', { name: 'Add to Group' }));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(host.windows[0]).toMatchObject({
      label: 'add-to-group',
      url: '/add-to-group.html?contactId=c1&contactName=Ann%20%26%20Co',
      options: { title: 'Add to Group', width: 640, height: 500, resizable: false, decorations: false, transparent: true, center: true },
    });

    fireEvent.contextMenu(screen.getByText('Ann & Co'));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Block Contact' }));
    await waitFor(() => expect(fakes.calls.some((c) => c.path === '/api/contacts/c1/block' && c.method === 'POST')).toBe(true));

    fireEvent.contextMenu(screen.getByText('Zed'));
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual(['Unblock Contact', 'Remove Contact']);
    await userEvent.click(screen.getByRole('menuitem', { name: 'Remove Contact' }));
    expect(host.windows[1]).toMatchObject({ label: 'remove-contact', url: '/remove-contact.html?contactId=c9&contactName=Zed', options: { width: 320, height: 140, resizable: true } });
  });

  it('refused blocks and unblocks of different rows each log their failure, while the list stays', async () => {
    const data = {
      accepted: [contact('c1', { id: 'u1', displayName: 'Ann' }), contact('c2', { id: 'u2', displayName: 'Bo' })],
      blocked: [contact('c9', { id: 'u9', displayName: 'Zed' }, 'blocked')],
    };
    await showList(data);
    fakes.setRoute((path, method) => {
      if (method === 'POST' && /\/(un)?block$/.test(path)) return { success: false, error: `refused ${path}` };
      if (path.startsWith('/api/contacts?status=')) return { success: true, data: { contacts: path.endsWith('accepted') ? data.accepted : data.blocked } };
      return { success: true, data: { groups: [], bots: [], memberships: [], requests: [] } };
    });
    for (const name of ['Ann', 'Bo']) {
      fireEvent.contextMenu(screen.getByText(name));
      await userEvent.click(screen.getByRole('menuitem', { name: 'Block Contact' }));
    }
    fireEvent.contextMenu(screen.getByText('Zed'));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Unblock Contact' }));
    await waitFor(() => expect(console.error).toHaveBeenCalledTimes(3));
    expect(console.error).toHaveBeenCalledWith('Failed to block contact:', new Error('refused /api/contacts/c1/block'));
    expect(console.error).toHaveBeenCalledWith('Failed to block contact:', new Error('refused /api/contacts/c2/block'));
    expect(console.error).toHaveBeenCalledWith('Failed to unblock contact:', new Error('refused /api/contacts/c9/unblock'));
    expect(screen.getAllByTestId('contact-row')).toHaveLength(3);
  });

  it('a failed accept shows the server text above the links, which come back', async () => {
    await showList({ requests: [contact('r1', { displayName: 'Newbie' }, 'pending')] });
    fakes.setRoute((path) => (path === '/api/contacts/accept' ? { success: false, error: 'Contact request not found' } : { success: true, data: { contacts: [], requests: [contact('r1', { displayName: 'Newbie' }, 'pending')], groups: [], bots: [], memberships: [] } }));
    await userEvent.click(screen.getByRole('button', { name: 'Accept' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Contact request not found');
    expect(screen.getByRole('button', { name: 'Decline' })).toBeInTheDocument();
    expect(console.error).toHaveBeenCalledWith('Failed to accept contact request:', new Error('Contact request not found'));
  });

  describe('custom group menu', () => {
    const data = { groups: [group('g1', 0, 'A&B #1'), group('g2', 1, 'Work')] };
    const openMenu = (id: string) => fireEvent.contextMenu(screen.getByTestId(`group-header-${id}`), { clientX: 5, clientY: 5 });
    const deletes = () => fakes.calls.filter((c) => c.method === 'DELETE').map((c) => c.path);

    it('Delete asks first and deletes the named group once when the confirmation comes', async () => {
      await showList(data);
      openMenu('g1');
      expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual(['Rename', 'Delete']);
      await userEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
      const dialog = host.windows[0];
      expect(dialog).toMatchObject({ label: 'alert-dialog', options: { title: 'Delete Group', width: 320, height: 140, resizable: true } });
      expect(new URLSearchParams(dialog?.url.split('?')[1]).get('description')).toContain('"A&B #1"?');
      act(() => host.notice(0, 'created'));
      act(() => host.fire('delete-group'));
      act(() => host.fire('delete-group'));
      await waitFor(() => expect(deletes()).toEqual(['/api/contact-groups/g1']));
    });

    it('a confirmation cancelled for one group, then confirmed for another, deletes only the second', async () => {
      await showList(data);
      openMenu('g1');
      await userEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
      act(() => host.notice(0, 'created'));
      // (cancelled: the window closes without an answer)
      openMenu('g2');
      await userEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
      act(() => host.notice(1, 'created'));
      act(() => host.fire('delete-group'));
      await waitFor(() => expect(deletes()).toEqual(['/api/contact-groups/g2']));
    });

    it('a confirmation that failed to open deletes nothing', async () => {
      await showList(data);
      openMenu('g1');
      await userEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
      act(() => host.notice(0, 'error'));
      act(() => host.fire('delete-group'));
      await act(async () => undefined);
      expect(deletes()).toEqual([]);
    });

    it('Rename: Enter saves the trimmed name; Escape restores; an empty name keeps the editor; the same name sends nothing', async () => {
      await showList(data);
      const puts = () => fakes.calls.filter((c) => c.method === 'PUT');
      openMenu('g2');
      await userEvent.click(screen.getByRole('menuitem', { name: 'Rename' }));
      const field = screen.getByRole('textbox', { name: 'Group name' });
      expect(field).toHaveFocus();
      await userEvent.clear(field);
      await userEvent.type(field, '   {Enter}');
      expect(screen.getByRole('textbox', { name: 'Group name' })).toBeInTheDocument();
      await userEvent.type(field, '{Escape}');
      expect(headerText('g2')).toBe('Work (0)');

      openMenu('g2');
      await userEvent.click(screen.getByRole('menuitem', { name: 'Rename' }));
      await userEvent.type(screen.getByRole('textbox', { name: 'Group name' }), '{Enter}');
      expect(screen.queryByRole('textbox')).toBeNull();
      expect(puts()).toEqual([]);

      openMenu('g2');
      await userEvent.click(screen.getByRole('menuitem', { name: 'Rename' }));
      const again = screen.getByRole('textbox', { name: 'Group name' });
      await userEvent.clear(again);
      await userEvent.type(again, ' Office {Enter}');
      await waitFor(() => expect(screen.queryByRole('textbox')).toBeNull());
      expect(puts()).toEqual([{ path: '/api/contact-groups/g2', method: 'PUT', body: { name: 'Office' } }]);
    });
  });

  it('a refused rename keeps the editor open with the edited name while the list shows the old name again', async () => {
    await showList({ groups: [group('g1', 0, 'Work')] });
    const base = { success: true, data: { contacts: [], groups: [group('g1', 0, 'Work')], bots: [], memberships: [], requests: [] } };
    fakes.setRoute((_path, method) => (method === 'PUT' ? { success: false, error: 'Name refused' } : base));
    fireEvent.contextMenu(screen.getByTestId('group-header-g1'));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Rename' }));
    const field = screen.getByRole('textbox', { name: 'Group name' });
    await userEvent.clear(field);
    await userEvent.type(field, 'Office{Enter}');
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to update contact group:', new Error('Name refused')));
    expect(screen.getByRole('textbox', { name: 'Group name' })).toHaveValue('Office');
    await userEvent.type(screen.getByRole('textbox', { name: 'Group name' }), '{Escape}');
    expect(headerText('g1')).toBe('Work (0)');
  });

  it('ADD_GROUP reloads the groups; UPDATE_GROUPS the groups and the memberships', async () => {
    await showList({});
    const reads = (path: string) => fakes.calls.filter((c) => c.path === path).length;
    const groupsBefore = reads('/api/contact-groups');
    const mapBefore = reads('/api/contact-groups/memberships');
    act(() => host.fire('ADD_GROUP'));
    await waitFor(() => expect(reads('/api/contact-groups')).toBe(groupsBefore + 1));
    expect(reads('/api/contact-groups/memberships')).toBe(mapBefore);
    act(() => host.fire('UPDATE_GROUPS'));
    await waitFor(() => expect(reads('/api/contact-groups/memberships')).toBe(mapBefore + 1));
  });

  it('leaves its feeds and listeners when it unmounts', async () => {
    const view = await showList({});
    expect(fakes.channels.map((c) => c.name).sort()).toEqual([
      'contact-group-memberships-realtime',
      'contact-groups-realtime',
      'contacts-realtime',
      'pending-contact-requests',
      'presence-realtime',
    ]);
    view.unmount();
    expect(fakes.channels.every((c) => c.removed)).toBe(true);
    expect([...host.listeners.values()].every((list) => list.length === 0)).toBe(true);
  });
});
