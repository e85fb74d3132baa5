import type { ReactNode } from 'react';
import type { Contact, ContactUser } from '@/features/contacts';
import type { ContactGroup } from '@/features/groups';
import { GroupHeader } from '@/features/contact-list/GroupHeader';
import { CustomGroups } from '@/features/contact-list/CustomGroups';
import { PendingRequestCard } from '@/features/contact-list/PendingRequestCard';
import { BotRows, ContactRows } from '@/features/contact-list/section-rows';
import { SECTION_KEYS, onlineEmptyText, type ContactSections } from '@/features/contact-list/contact-list-rules';

export interface ListSectionsProps {
  sections: ContactSections;
  pendingRequests: readonly Contact[];
  bots: readonly ContactUser[];
  acceptedCount: number;
  unread: Readonly<Record<string, number>>;
  isCollapsed: (key: string) => boolean;
  onToggle: (key: string) => void;
  onDeleteGroup: (group: ContactGroup) => void;
}

/** A section: its header, and below it what `children` draws while it is open. */
function Section({
  sectionKey,
  title,
  count,
  collapsed,
  onToggle,
  style,
  children,
}: {
  sectionKey: string;
  title: string;
  count: number;
  collapsed: boolean;
  onToggle: (key: string) => void;
  style?: React.CSSProperties;
  children: () => ReactNode;
}) {
  return (
    <section style={style}>
      <GroupHeader groupId={sectionKey} title={title} count={count} isCollapsed={collapsed} onToggle={() => onToggle(sectionKey)} />
      {!collapsed && children()}
    </section>
  );
}

const PENDING_STYLE = { borderBottom: '1px solid #d4d0c8' } as const;

/** The list's sections in their order: requests, Online, the bots, the user's groups, Offline, Blocked. */
export function ListSections({ sections, pendingRequests, bots, acceptedCount, unread, isCollapsed, onToggle, onDeleteGroup }: ListSectionsProps) {
  // With nobody present the Online section stays open so its text is seen.
  const onlineCollapsed = sections.online.length > 0 && isCollapsed(SECTION_KEYS.online);
  return (
    <>
      {pendingRequests.length > 0 && (
        <Section
          sectionKey={SECTION_KEYS.pending}
          title="Pending Requests"
          count={pendingRequests.length}
          collapsed={isCollapsed(SECTION_KEYS.pending)}
          onToggle={onToggle}
          style={PENDING_STYLE}
        >
          {() => pendingRequests.map((request) => <PendingRequestCard key={request.id} request={request} />)}
        </Section>
      )}

      <Section sectionKey={SECTION_KEYS.online} title="Online" count={sections.online.length} collapsed={onlineCollapsed} onToggle={onToggle}>
        {() =>
          sections.online.length === 0 ? (
            <div className="text-gray-600" style={{ padding: '0.25rem 1.25rem' }}>
              {onlineEmptyText(acceptedCount)}
            </div>
          ) : (
            <ContactRows contacts={sections.online} unread={unread} />
          )
        }
      </Section>

      {bots.length > 0 && (
        <Section sectionKey={SECTION_KEYS.bots} title="Velmors" count={bots.length} collapsed={isCollapsed(SECTION_KEYS.bots)} onToggle={onToggle}>
          {() => <BotRows bots={bots} unread={unread} />}
        </Section>
      )}

      <CustomGroups groups={sections.groups} unread={unread} isCollapsed={isCollapsed} onToggle={onToggle} onDelete={onDeleteGroup} />

      <Section sectionKey={SECTION_KEYS.offline} title="Offline" count={sections.offline.length} collapsed={isCollapsed(SECTION_KEYS.offline)} onToggle={onToggle}>
        {() => <ContactRows contacts={sections.offline} unread={unread} />}
      </Section>

      {sections.blocked.length > 0 && (
        <Section sectionKey={SECTION_KEYS.blocked} title="Blocked" count={sections.blocked.length} collapsed={isCollapsed(SECTION_KEYS.blocked)} onToggle={onToggle}>
          {() => <ContactRows contacts={sections.blocked} unread={unread} />}
        </Section>
      )}
    </>
  );
}
