import { memo, useCallback } from 'react';
import type { Contact, ContactUser } from '@/features/contacts';
import { BotRow, ContactRow } from '@/features/contact-list/rows';
import { WindowedRows } from '@/features/contact-list/WindowedRows';

type UnreadCounts = Readonly<Record<string, number>>;

const contactKey = (contact: Contact) => contact.id;
const botKey = (bot: ContactUser) => bot.id;
const marked = (unread: UnreadCounts, userId: string) => (unread[userId] ?? 0) > 0;

/** A section's contact rows; drawn again only when its contacts or the unread marks change. */
export const ContactRows = memo(function ContactRows({ contacts, unread }: { contacts: readonly Contact[]; unread: UnreadCounts }) {
  const renderRow = useCallback((contact: Contact) => <ContactRow contact={contact} hasUnread={marked(unread, contact.contactUser.id)} />, [unread]);
  return <WindowedRows items={contacts} rowKey={contactKey} renderRow={renderRow} />;
});

/** The bots' rows. */
export const BotRows = memo(function BotRows({ bots, unread }: { bots: readonly ContactUser[]; unread: UnreadCounts }) {
  const renderRow = useCallback((bot: ContactUser) => <BotRow bot={bot} hasUnread={marked(unread, bot.id)} />, [unread]);
  return <WindowedRows items={bots} rowKey={botKey} renderRow={renderRow} />;
});
