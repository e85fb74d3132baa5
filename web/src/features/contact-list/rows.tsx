import { memo, useContext, useState, type CSSProperties, type MouseEvent, type ReactNode } from 'react';
import { AVATAR_COLORS, GeneratedAvatar } from '@/features/avatar';
import type { Contact, ContactUser } from '@/features/contacts';
import { openChatWindow } from '@/lib/host/commands';
import { prepareConversation } from '@/features/messages';
import { WINDOW_KINDS, createWindow } from '@/lib/window-utils';
import { PopupMenu, type MenuItem, type MenuPosition } from '@/features/contact-list/PopupMenu';
import { dialogAddress, initialOf, presenceDotClass, rowName } from '@/features/contact-list/contact-list-rules';
import { VERDANA_STACK } from '@/lib/fonts';
import { ROW_HEIGHT } from '@/features/contact-list/row-window';
import { ContactRowActionsProvider, RowActionsContext, type ContactRowActions } from '@/features/contact-list/row-actions';

export const VERDANA: CSSProperties = { fontFamily: VERDANA_STACK };

/** Opens (or brings forward) the conversation window with a user. */
export function openConversation(userId: string, name: string): void {
  prepareConversation(userId);
  openChatWindow(userId, name).catch((error: unknown) => {
    console.error('Failed to open chat window:', error);
  });
}

export function Picture({ name, url, avatar }: { name: string; url?: string | null; avatar?: ReactNode }) {
  return (
    <div className="relative shrink-0" style={{ width: '2rem', height: '2rem' }}>
      <div className="w-full h-full rounded-full overflow-hidden flex items-center justify-center bg-gray-400 text-white font-bold">
        {avatar ??
          (url ? (
            <img src={url} alt="" className="w-full h-full object-cover" style={{ maxWidth: 96, maxHeight: 96 }} draggable={false} />
          ) : (
            <span>{initialOf(name)}</span>
          ))}
      </div>
    </div>
  );
}

function PresenceDot({ status }: { status: string | null | undefined }) {
  return (
    <span
      data-testid="presence-dot"
      title={status ?? ''}
      className={`absolute rounded-full ${presenceDotClass(status)}`}
      style={{ right: -1, bottom: -1, width: '0.625rem', height: '0.625rem', border: '2px solid #fff' }}
    />
  );
}

interface RowShellProps {
  user: ContactUser;
  name: string;
  hasUnread: boolean;
  avatar?: ReactNode;
  onContextMenu?: (event: MouseEvent) => void;
}

// Every row has the one height the list's windowing counts with (the picture and its padding).
const ROW_STYLE: CSSProperties = {
  padding: '0.125rem 0.5rem 0.125rem 1.25rem',
  height: ROW_HEIGHT,
  boxSizing: 'border-box',
  overflow: 'hidden',
};

function RowShell({ user, name, hasUnread, avatar, onContextMenu }: RowShellProps) {
  return (
    <div
      data-testid="contact-row"
      data-opens-window=""
      data-unread={hasUnread ? 'true' : 'false'}
      className={`flex items-center gap-2 cursor-default select-none ${hasUnread ? 'bg-[#dbe9fb]' : ''} hover:bg-qiv-light-blue`}
      style={ROW_STYLE}
      onDoubleClick={() => openConversation(user.id, name)}
      onContextMenu={onContextMenu}
    >
      <div className="relative shrink-0">
        <Picture name={name} url={user.displayPictureUrl} avatar={avatar} />
        <PresenceDot status={user.presenceStatus} />
      </div>
      <div className="flex flex-col min-w-0">
        <span className="truncate" style={{ ...VERDANA, fontSize: 11, fontWeight: hasUnread ? 700 : 500 }}>
          {name}
        </span>
        {user.personalMessage ? (
          <span className="truncate text-gray-500" style={{ fontSize: 9 }}>
            {user.personalMessage}
          </span>
        ) : null}
      </div>
    </div>
  );
}

interface ContactRowProps {
  contact: Contact;
  hasUnread?: boolean;
}

/** A contact's row; it draws again only when its relation, user record or unread flag changes. */
export const ContactRow = memo(function ContactRow(props: ContactRowProps) {
  const actions = useContext(RowActionsContext);
  if (!actions) {
    return (
      <ContactRowActionsProvider>
        <ContactRow {...props} />
      </ContactRowActionsProvider>
    );
  }
  return <ContactRowBody {...props} actions={actions} />;
});

function ContactRowBody({ contact, hasUnread = false, actions }: ContactRowProps & { actions: ContactRowActions }) {
  const [menu, setMenu] = useState<MenuPosition | null>(null);
  const user = contact.contactUser;
  const name = rowName(user);
  const blocked = contact.status === 'blocked';
  const dialogValues = { contactId: contact.id, contactName: name };

  const addToGroup = () =>
    createWindow('add-to-group', dialogAddress('/add-to-group.html', dialogValues), WINDOW_KINDS['add-to-group']);
  const remove = () =>
    createWindow('remove-contact', dialogAddress('/remove-contact.html', dialogValues), WINDOW_KINDS['remove-contact']);
  const variables = { contactId: contact.id, userId: user.id };
  const items: MenuItem[] = blocked
    ? [
        {
          label: 'Unblock Contact',
          onSelect: () => actions.unblock(variables),
        },
        { label: 'Remove Contact', onSelect: remove },
      ]
    : [
        { label: 'Add to Group', onSelect: addToGroup },
        {
          label: 'Block Contact',
          onSelect: () => actions.block(variables),
        },
        { label: 'Remove Contact', onSelect: remove },
      ];

  return (
    <>
      <RowShell
        user={user}
        name={name}
        hasUnread={hasUnread}
        onContextMenu={(event) => {
          event.preventDefault();
          event.stopPropagation();
          setMenu({ x: event.clientX, y: event.clientY });
        }}
      />
      {menu && <PopupMenu position={menu} items={items} onClose={() => setMenu(null)} />}
    </>
  );
}

export function BotRow({ bot, hasUnread = false }: { bot: ContactUser; hasUnread?: boolean }) {
  const name = rowName(bot);
  const avatar = bot.displayPictureUrl ? (
    <GeneratedAvatar name={name} colors={AVATAR_COLORS} className="w-full h-full" />
  ) : undefined;
  return (
    <RowShell
      user={{ ...bot, displayPictureUrl: null }}
      name={name}
      hasUnread={hasUnread}
      avatar={avatar}
      onContextMenu={(event) => event.preventDefault()}
    />
  );
}
