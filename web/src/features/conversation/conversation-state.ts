import type { Message, Participant } from '@/features/messages';

export interface ConversationQuery {
  contactUserId?: string;
  contactName?: string;
}

/** The window's query values (`contactUserId`, `contactName`); a missing one is absent. */
export function readConversationQuery(search: string): ConversationQuery {
  const params = new URLSearchParams(search);
  const query: ConversationQuery = {};
  const contactUserId = params.get('contactUserId');
  const contactName = params.get('contactName');
  if (contactUserId !== null) query.contactUserId = contactUserId;
  if (contactName !== null) query.contactName = contactName;
  return query;
}

export function otherParticipants(participants: readonly Participant[] | undefined, currentUserId: string | undefined): Participant[] {
  if (!participants) return [];
  return participants.filter((p) => p.id !== currentUserId);
}

/** The given contact name, else the other participants' names joined with ", ". */
export function conversationDisplayName(contactName: string | undefined, others: readonly Participant[]): string {
  if (contactName) return contactName;
  return others.map((p) => p.displayName || p.username || '').join(', ');
}

/** The banner over the list while the contact is not online; null when none shows. */
export function presenceBannerText(contact: Participant | undefined, displayName: string): string | null {
  if (!contact) return null;
  const status = contact.presenceStatus;
  if (status === 'online') return null;
  if (status === 'offline' || status === 'appear_offline') {
    return `${displayName} appears to be offline. Messages you send will be delivered when they sign in.`;
  }
  return `${displayName} may not reply because his or her status is set to ${status ?? ''}`;
}

const SENDS_KINDS = new Set(['file', 'voice', 'image', 'wink']);

/** The sender of a message: its own record, else the participant with its sender id. */
export function messageSender(message: Message, participants: readonly Participant[]): { id?: string; displayName?: string } | undefined {
  return message.sender ?? participants.find((p) => p.id === message.senderId);
}

/** "<name> says:" / "<name> sends:"; null for system messages, which have no header. */
export function messageHeader(message: Message, participants: readonly Participant[]): string | null {
  if (message.messageType === 'system') return null;
  const name = messageSender(message, participants)?.displayName || 'Unknown';
  return `${name} ${SENDS_KINDS.has(message.messageType) ? 'sends' : 'says'}:`;
}

/** The newest message of the history sent by someone else. */
export function lastReceivedMessage(messages: readonly Message[], currentUserId: string | undefined): Message | undefined {
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    const message = messages[i]!;
    if (message.senderId !== currentUserId) return message;
  }
  return undefined;
}

/** "Last message received at h:mm AM on M/D/YYYY." in local time, or "No messages received yet.". */
export function lastReceivedText(message: Message | undefined): string {
  if (!message) return 'No messages received yet.';
  const at = new Date(message.createdAt);
  if (Number.isNaN(at.getTime())) return 'No messages received yet.';
  const hours = at.getHours();
  const hour12 = hours % 12 === 0 ? 12 : hours % 12;
  const minutes = String(at.getMinutes()).padStart(2, '0');
  const half = hours < 12 ? 'AM' : 'PM';
  return `Last message received at ${hour12}:${minutes} ${half} on ${at.getMonth() + 1}/${at.getDate()}/${at.getFullYear()}.`;
}

/** Unread messages wait while the window is not focused: someone else's message without `readAt` is in the history. */
export function isWaitingUnread(focused: boolean, currentUserId: string | undefined, messages: readonly Message[]): boolean {
  if (focused || !currentUserId || messages.length === 0) return false;
  return messages.some((m) => m.senderId !== currentUserId && !m.readAt);
}

/**
 * Whether the auto-scroll moves the list to its bottom after a change of the history. Once the loaded
 * pages are full, a new message pushes the oldest loaded one out and the count stays the same: a newer
 * newest message then counts as a new one.
 */
export function shouldScrollToBottom(previousCount: number, count: number, loadingOlder: boolean, newestChanged = false): boolean {
  if (count === 0) return false;
  if (previousCount === 0) return true;
  if (loadingOlder) return false;
  return count > previousCount || (newestChanged && count === previousCount);
}

export function blockQuestion(contact: { displayName?: string; username?: string }): string {
  return `Are you sure you want to block "${contact.displayName || contact.username || ''}"?`;
}
