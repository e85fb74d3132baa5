// The contact list's rules, kept apart from the view: presence sections and colours, the sections themselves,
// the group move of a drop, and the addresses of the dialog windows the list opens.
import type { Contact, ContactUser } from '@/features/contacts';
import type { ContactGroup, ContactGroupOrder, MembershipMap } from '@/features/groups';

export const SECTION_KEYS = {
  pending: '_pending-invites',
  online: 'online',
  bots: 'bots',
  offline: 'offline',
  blocked: 'blocked',
} as const;

const AWAY_STATUSES = new Set(['away', 'be_right_back', 'on_the_phone', 'out_to_lunch']);

/** Whether a presence value lists the user under Online. */
export function isPresent(status: string | null | undefined): boolean {
  return status === 'online' || status === 'busy' || (typeof status === 'string' && AWAY_STATUSES.has(status));
}

/** The Tailwind class of a presence dot. */
export function presenceDotClass(status: string | null | undefined): string {
  if (status === 'online') return 'bg-qiv-online';
  if (status === 'busy') return 'bg-qiv-busy';
  if (typeof status === 'string' && AWAY_STATUSES.has(status)) return 'bg-qiv-away';
  return 'bg-gray-400';
}

export interface CustomGroupSection {
  group: ContactGroup;
  members: Contact[];
}

export interface ContactSections {
  online: Contact[];
  offline: Contact[];
  blocked: Contact[];
  groups: CustomGroupSection[];
}

/**
 * The sections of the list. A group's members are the accepted contacts, in the order of the accepted list,
 * whose relation id the membership map lists for it; before the map is loaded every group is empty.
 */
export function buildSections(
  accepted: readonly Contact[],
  blocked: readonly Contact[],
  groups: readonly ContactGroup[],
  memberships: MembershipMap | undefined,
): ContactSections {
  const online: Contact[] = [];
  const offline: Contact[] = [];
  for (const contact of accepted) (isPresent(contact.contactUser?.presenceStatus) ? online : offline).push(contact);
  return {
    online,
    offline,
    blocked: [...blocked],
    groups: groups.map((group) => {
      const ids = memberships?.[group.id];
      const wanted = new Set(ids ?? []);
      return { group, members: ids ? accepted.filter((contact) => wanted.has(contact.id)) : [] };
    }),
  };
}

/** The text under an empty Online section. */
export function onlineEmptyText(acceptedCount: number): string {
  return acceptedCount === 0 ? 'Start adding contacts' : 'All of your contacts are offline';
}

/** The name of a contact row: the display name, else the user name. */
export function rowName(user: Pick<ContactUser, 'displayName' | 'username'> | null | undefined): string {
  if (!user) return '';
  return user.displayName ? user.displayName : (user.username ?? '');
}

/** The first letter of a name in capitals, for a row without a picture. */
export function initialOf(name: string): string {
  const first = Array.from(name.trim())[0];
  return first ? first.toUpperCase() : '';
}

/**
 * The orders a drop sends: the dragged group moved to the target's position and every group numbered 0, 1, ...
 * in the new order; null when nothing is to be sent.
 */
export function reorderAfterDrop(
  groups: readonly ContactGroup[] | undefined,
  activeId: string | null | undefined,
  overId: string | null | undefined,
): ContactGroupOrder[] | null {
  if (!groups || !activeId || !overId || activeId === overId) return null;
  const from = groups.findIndex((group) => group.id === activeId);
  const to = groups.findIndex((group) => group.id === overId);
  if (from < 0 || to < 0) return null;
  const moved = [...groups];
  const [dragged] = moved.splice(from, 1);
  moved.splice(to, 0, dragged as ContactGroup);
  return moved.map((group, index) => ({ groupId: group.id, displayOrder: index }));
}

export { dialogAddress } from '@/lib/window-utils';

export function deleteGroupDescription(name: string): string {
  return `Are you sure you want to delete the group "${name}"?\n\nContacts in this group will not be removed.`;
}

/** The name a toast click opens a conversation with: contact first, then bot, else empty. */
export function notificationSenderName(
  senderId: string,
  accepted: readonly Contact[] | undefined,
  bots: readonly ContactUser[] | undefined,
): string {
  const contact = accepted?.find((c) => c.contactUser?.id === senderId);
  if (contact) return contact.contactUser.displayName || contact.contactUser.email || '';
  const bot = bots?.find((b) => b.id === senderId);
  if (bot) return bot.displayName || bot.email || '';
  return '';
}

/**
 * The arrangement of the list's windowed sections, as text: each section's key, whether it is open and its
 * row count, in their order (with what stands above them). It changes whenever a section moves within the
 * list, also when no height changes (two groups of one size swapped), and not for anything else.
 */
export function sectionsLayout(
  sections: ContactSections,
  pendingCount: number,
  botCount: number,
  isCollapsed: (key: string) => boolean,
): string {
  const part = (key: string, count: number) => `${key}:${isCollapsed(key) ? 'c' : 'o'}:${count}`;
  return [
    part(SECTION_KEYS.pending, pendingCount),
    part(SECTION_KEYS.online, sections.online.length),
    part(SECTION_KEYS.bots, botCount),
    ...sections.groups.map(({ group, members }) => part(group.id, members.length)),
    part(SECTION_KEYS.offline, sections.offline.length),
    part(SECTION_KEYS.blocked, sections.blocked.length),
  ].join('|');
}
