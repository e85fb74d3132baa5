import { useCallback, useMemo, useState } from 'react';
import { useContacts, useContactsRealtime, usePendingContactRequests } from '@/features/contacts';
import { useContactGroupMemberships, useContactGroups, useContactGroupsRealtime } from '@/features/groups';
import { unreadMarks, useUnreadCounts } from '@/features/messages';
import { useConnectionLost } from '@/lib/connection-state';
import { useBots } from '@/features/contact-list/bots';
import { openConversation } from '@/features/contact-list/rows';
import { ContactRowActionsProvider } from '@/features/contact-list/row-actions';
import { ScrollRegionProvider } from '@/features/contact-list/scroll-region';
import { ListSections } from '@/features/contact-list/Sections';
import { useGroupMenu } from '@/features/contact-list/group-menu';
import { appWide, useHostEvent } from '@/lib/host/use-host-event';
import { buildSections, notificationSenderName, sectionsLayout } from '@/features/contact-list/contact-list-rules';

const EMPTY_UNREAD: Record<string, number> = {};
const NO_BOTS: never[] = [];

// The scrolling region: as tall as the window less the header, tabs and ticker around it. Its scroll
// anchoring keeps the rows in view where they are when rows above them come or go (a presence change).
const REGION_CLASS = 'min-h-0 overflow-y-auto';
const REGION_STYLE = { height: 'calc(100vh - 282px)', overflowAnchor: 'auto' } as const;
// While the connection is lost the presence shown is not live: the list is greyed.
const STALE_REGION_STYLE = { ...REGION_STYLE, filter: 'grayscale(1)', opacity: 0.6 } as const;

/** The main window's contact list: requests, presence sections, bots, the user's groups and blocked contacts. */
export function ContactList() {
  const { pendingRequests } = usePendingContactRequests();
  const accepted = useContacts('accepted');
  const blocked = useContacts('blocked');
  const groups = useContactGroups();
  const memberships = useContactGroupMemberships();
  const bots = useBots();
  // Only whether a sender has unread messages shows: a contact sending fast does not redraw the list.
  const unread = useUnreadCounts(unreadMarks);
  useContactsRealtime();
  useContactGroupsRealtime();
  const { askDelete } = useGroupMenu();

  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set());
  const toggle = useCallback(
    (key: string) =>
      setCollapsed((previous) => {
        const next = new Set(previous);
        if (next.has(key)) next.delete(key);
        else next.add(key);
        return next;
      }),
    [],
  );
  const isCollapsed = useCallback((key: string) => collapsed.has(key), [collapsed]);

  // Only the rows near the visible part are drawn, so the list is drawn straight from the current data.
  const sections = useMemo(
    () => buildSections(accepted.data ?? [], blocked.data ?? [], groups.data ?? [], memberships.data),
    [accepted.data, blocked.data, groups.data, memberships.data],
  );
  const botList = bots.data ?? NO_BOTS;
  const unreadCounts = unread.data ?? EMPTY_UNREAD;

  useHostEvent<{ senderId?: string } | null>(appWide('chat-notification-clicked'), (payload) => {
    const senderId = payload?.senderId;
    if (!senderId) return;
    openConversation(senderId, notificationSenderName(senderId, accepted.data, bots.data));
  }, '"chat-notification-clicked"');

  const connectionLost = useConnectionLost();
  const loading = accepted.isLoading || blocked.isLoading || groups.isLoading || bots.isLoading;
  if (loading) {
    return (
      <div className={REGION_CLASS} style={REGION_STYLE} data-testid="contact-list">
        <div className="flex items-center justify-center h-full text-gray-600">Loading contacts...</div>
      </div>
    );
  }

  return (
    <ScrollRegionProvider
      className={REGION_CLASS}
      style={connectionLost ? STALE_REGION_STYLE : REGION_STYLE}
      testId="contact-list"
      stale={connectionLost}
      layout={sectionsLayout(sections, pendingRequests.length, botList.length, isCollapsed)}
    >
      <ContactRowActionsProvider>
        <ListSections
          sections={sections}
          pendingRequests={pendingRequests}
          bots={botList}
          acceptedCount={accepted.data?.length ?? 0}
          unread={unreadCounts}
          isCollapsed={isCollapsed}
          onToggle={toggle}
          onDeleteGroup={askDelete}
        />
      </ContactRowActionsProvider>
    </ScrollRegionProvider>
  );
}
