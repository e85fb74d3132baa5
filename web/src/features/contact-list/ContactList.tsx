import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { DndContext, KeyboardSensor, PointerSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from '@dnd-kit/core';
import { SortableContext, sortableKeyboardCoordinates, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { useContacts, useContactsRealtime, usePendingContactRequests, type Contact, type ContactUser } from '@/features/contacts';
import {
  contactGroupKeys,
  useContactGroupMemberships,
  useContactGroups,
  useContactGroupsRealtime,
  useDeleteContactGroup,
  useReorderContactGroups,
  type ContactGroup,
} from '@/features/groups';
import { unreadMarks, useUnreadCounts } from '@/features/messages';
import { WINDOW_EVENTS } from '@/lib/constants';
import { listen, type UnlistenFn } from '@/lib/host/event';
import { getCurrentWindow } from '@/lib/host/window';
import { openConfirmation } from '@/lib/window-utils';
import { refreshQueries } from '@/lib/query-refresh';
import { useBots } from '@/features/contact-list/bots';
import { BotRow, ContactRow, ContactRowActionsProvider, PendingRequestCard, openConversation } from '@/features/contact-list/rows';
import { GroupHeader, SortableGroup } from '@/features/contact-list/GroupHeader';
import { ScrollRegionProvider, WindowedRows } from '@/features/contact-list/WindowedRows';
import { useConnectionLost } from '@/lib/connection-state';
import {
  SECTION_KEYS,
  buildSections,
  deleteGroupDescription,
  notificationSenderName,
  onlineEmptyText,
  reorderAfterDrop,
} from '@/features/contact-list/contact-list-rules';

/** Starts a host event listener for as long as the component is mounted (also when it unmounts first). */
function useHostListener<T>(start: (handler: (payload: T) => void) => Promise<UnlistenFn>, handler: (payload: T) => void, what: string) {
  const current = useRef(handler);
  current.current = handler;
  useEffect(() => {
    let stop: UnlistenFn | null = null;
    let gone = false;
    start((payload) => current.current(payload))
      .then((unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      })
      .catch((error: unknown) => {
        console.error(`Failed to listen for ${what}:`, error);
      });
    return () => {
      gone = true;
      stop?.();
    };
    // `start` names a fixed event source: the listener is made once per mount
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

const onMainWindow =
  <T,>(event: string) =>
  (handler: (payload: T) => void) =>
    getCurrentWindow().listen<T>(event, (e) => handler(e.payload));
const appWide =
  <T,>(event: string) =>
  (handler: (payload: T) => void) =>
    listen<T>(event, (e) => handler(e.payload));

const EMPTY_UNREAD: Record<string, number> = {};

// The scrolling region: as tall as the window less the header, tabs and ticker around it. Its scroll
// anchoring keeps the rows in view where they are when rows above them come or go (a presence change).
const REGION_CLASS = 'min-h-0 overflow-y-auto';
const REGION_STYLE = { height: 'calc(100vh - 282px)', overflowAnchor: 'auto' } as const;
// While the connection is lost the presence shown is not live: the list is greyed.
const STALE_REGION_STYLE = { ...REGION_STYLE, filter: 'grayscale(1)', opacity: 0.6 } as const;
const contactKey = (contact: Contact) => contact.id;
const botKey = (bot: ContactUser) => bot.id;

export function ContactList() {
  const queryClient = useQueryClient();
  const { pendingRequests } = usePendingContactRequests();
  const accepted = useContacts('accepted');
  const blocked = useContacts('blocked');
  const groups = useContactGroups();
  const memberships = useContactGroupMemberships();
  const bots = useBots();
  // Only whether a sender has unread messages shows: a contact sending fast does not redraw the list.
  const unread = useUnreadCounts(unreadMarks);
  const reorder = useReorderContactGroups();
  const deleteGroup = useDeleteContactGroup();
  useContactsRealtime();
  useContactGroupsRealtime();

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

  // Only the rows near the visible part are drawn, so the list is drawn straight from the current data.
  const acceptedList = accepted.data ?? [];
  const sections = useMemo(
    () => buildSections(accepted.data ?? [], blocked.data ?? [], groups.data ?? [], memberships.data),
    [accepted.data, blocked.data, groups.data, memberships.data],
  );
  const unreadCounts = unread.data ?? EMPTY_UNREAD;
  const hasUnread = (userId: string) => (unreadCounts[userId] ?? 0) > 0;

  // The group a waiting delete confirmation names. Only one confirmation window exists at a time, so the
  // one opened last is the one whose OK can arrive; a confirmation that could not be opened changes nothing.
  const pendingDelete = useRef<string | null>(null);
  const askDelete = (group: ContactGroup) => {
    const win = openConfirmation('Delete Group', deleteGroupDescription(group.name), 'delete-group');
    void win.once('created', () => {
      pendingDelete.current = group.id;
    });
  };

  useHostListener<unknown>(onMainWindow('delete-group'), () => {
    const groupId = pendingDelete.current;
    pendingDelete.current = null;
    if (groupId) deleteGroup.mutate(groupId);
  }, '"delete-group"');
  useHostListener<unknown>(onMainWindow(WINDOW_EVENTS.ADD_GROUP), () => {
    void refreshQueries(queryClient, { queryKey: contactGroupKeys.lists });
  }, WINDOW_EVENTS.ADD_GROUP);
  useHostListener<unknown>(onMainWindow(WINDOW_EVENTS.UPDATE_GROUPS), () => {
    void refreshQueries(queryClient, { queryKey: contactGroupKeys.lists });
    void refreshQueries(queryClient, { queryKey: contactGroupKeys.memberships });
  }, WINDOW_EVENTS.UPDATE_GROUPS);
  useHostListener<{ senderId?: string } | null>(appWide('chat-notification-clicked'), (payload) => {
    const senderId = payload?.senderId;
    if (!senderId) return;
    openConversation(senderId, notificationSenderName(senderId, accepted.data, bots.data));
  }, '"chat-notification-clicked"');

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 8 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const onDragEnd = ({ active, over }: DragEndEvent) => {
    const orders = reorderAfterDrop(
      queryClient.getQueryData<ContactGroup[]>(contactGroupKeys.lists),
      active ? String(active.id) : null,
      over ? String(over.id) : null,
    );
    if (orders) reorder.mutate(orders);
  };

  const connectionLost = useConnectionLost();
  const loading = accepted.isLoading || blocked.isLoading || groups.isLoading || bots.isLoading;
  const isCollapsed = (key: string) => collapsed.has(key);
  if (loading) {
    return (
      <div className={REGION_CLASS} style={REGION_STYLE} data-testid="contact-list">
        <div className="flex items-center justify-center h-full text-gray-600">Loading contacts...</div>
      </div>
    );
  }

  // With nobody present the Online section stays open so its text is seen.
  const onlineCollapsed = sections.online.length > 0 && isCollapsed(SECTION_KEYS.online);
  const botList = bots.data ?? [];

  const contactRows = (contacts: readonly Contact[]) => (
    <WindowedRows
      items={contacts}
      rowKey={contactKey}
      renderRow={(contact) => <ContactRow contact={contact} hasUnread={hasUnread(contact.contactUser.id)} />}
    />
  );

  return (
    <ScrollRegionProvider
      className={REGION_CLASS}
      style={connectionLost ? STALE_REGION_STYLE : REGION_STYLE}
      testId="contact-list"
      stale={connectionLost}
    >
      <ContactRowActionsProvider>
        {pendingRequests.length > 0 && (
          <section style={{ borderBottom: '1px solid #d4d0c8' }}>
            <GroupHeader
              groupId={SECTION_KEYS.pending}
              title="Pending Requests"
              count={pendingRequests.length}
              isCollapsed={isCollapsed(SECTION_KEYS.pending)}
              onToggle={() => toggle(SECTION_KEYS.pending)}
            />
            {!isCollapsed(SECTION_KEYS.pending) && pendingRequests.map((request) => <PendingRequestCard key={request.id} request={request} />)}
          </section>
        )}

        <section>
          <GroupHeader
            groupId={SECTION_KEYS.online}
            title="Online"
            count={sections.online.length}
            isCollapsed={onlineCollapsed}
            onToggle={() => toggle(SECTION_KEYS.online)}
          />
          {!onlineCollapsed &&
            (sections.online.length === 0 ? (
              <div className="text-gray-600" style={{ padding: '0.25rem 1.25rem' }}>
                {onlineEmptyText(acceptedList.length)}
              </div>
            ) : (
              contactRows(sections.online)
            ))}
        </section>

        {botList.length > 0 && (
          <section>
            <GroupHeader
              groupId={SECTION_KEYS.bots}
              title="Velmors"
              count={botList.length}
              isCollapsed={isCollapsed(SECTION_KEYS.bots)}
              onToggle={() => toggle(SECTION_KEYS.bots)}
            />
            {!isCollapsed(SECTION_KEYS.bots) && (
              <WindowedRows items={botList} rowKey={botKey} renderRow={(bot) => <BotRow bot={bot} hasUnread={hasUnread(bot.id)} />} />
            )}
          </section>
        )}

        <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
          <SortableContext items={sections.groups.map(({ group }) => group.id)} strategy={verticalListSortingStrategy}>
            {sections.groups.map(({ group, members }) => (
              <SortableGroup
                key={group.id}
                id={group.id}
                groupId={group.id}
                title={group.name}
                count={members.length}
                isCollapsed={isCollapsed(group.id)}
                onToggle={() => toggle(group.id)}
                isCustomGroup
                onDelete={() => askDelete(group)}
              >
                {contactRows(members)}
              </SortableGroup>
            ))}
          </SortableContext>
        </DndContext>

        <section>
          <GroupHeader
            groupId={SECTION_KEYS.offline}
            title="Offline"
            count={sections.offline.length}
            isCollapsed={isCollapsed(SECTION_KEYS.offline)}
            onToggle={() => toggle(SECTION_KEYS.offline)}
          />
          {!isCollapsed(SECTION_KEYS.offline) && contactRows(sections.offline)}
        </section>

        {sections.blocked.length > 0 && (
          <section>
            <GroupHeader
              groupId={SECTION_KEYS.blocked}
              title="Blocked"
              count={sections.blocked.length}
              isCollapsed={isCollapsed(SECTION_KEYS.blocked)}
              onToggle={() => toggle(SECTION_KEYS.blocked)}
            />
            {!isCollapsed(SECTION_KEYS.blocked) && contactRows(sections.blocked)}
          </section>
        )}
      </ContactRowActionsProvider>
    </ScrollRegionProvider>
  );
}
