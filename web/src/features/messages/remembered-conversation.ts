// The conversation that a contact's window last resolved, kept in the profile's web storage so that the
// next window of that contact can read its history at once, beside the conversation look-up instead of
// after it. Only the history is read with it: the look-up's answer decides everything else, and replaces
// a remembered id that turns out wrong (another account on this profile: the server refuses that read).

import { authKeys, type CurrentUser } from '@/lib/auth-hooks';
import { queryClient } from '@/lib/query-client';
import type { QueryClient } from '@tanstack/react-query';
import {
  MESSAGE_PAGE_SIZE,
  infiniteMessagesOptions,
  messageKeys,
  resolveOneOnOneConversation,
} from '@/features/messages/message-hooks';

const STORAGE_KEY = 'velmor.conversations';
/** Contacts remembered at most; the ones resolved longest ago go first. */
export const REMEMBERED_CONVERSATIONS_MAX = 500;

interface Entry {
  /** The conversation id. */
  c: string;
  /** The signed-in user who resolved it. */
  u: string;
}

type Entries = Record<string, Entry>;

function storage(): Storage | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    return null;
  }
}

function load(): Entries {
  try {
    const text = storage()?.getItem(STORAGE_KEY);
    const parsed: unknown = text ? JSON.parse(text) : null;
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Entries) : {};
  } catch {
    return {};
  }
}

const isEntry = (value: unknown): value is Entry =>
  !!value && typeof value === 'object' && typeof (value as Entry).c === 'string' && (value as Entry).c !== '' &&
  typeof (value as Entry).u === 'string';

/** The conversation last resolved with `contactUserId`, with the user who resolved it. */
export function rememberedConversation(contactUserId: string | undefined): { conversationId: string; userId: string } | undefined {
  if (!contactUserId) return undefined;
  const entry = load()[contactUserId];
  return isEntry(entry) ? { conversationId: entry.c, userId: entry.u } : undefined;
}

/** Remembers the conversation that `currentUserId` resolved with `contactUserId`. */
export function rememberConversation(contactUserId: string, conversationId: string, currentUserId: string): void {
  const store = storage();
  if (!store || !contactUserId || !conversationId || !currentUserId) return;
  const entries = load();
  const current = entries[contactUserId];
  if (isEntry(current) && current.c === conversationId && current.u === currentUserId) return;
  delete entries[contactUserId];
  entries[contactUserId] = { c: conversationId, u: currentUserId };
  const keys = Object.keys(entries);
  for (const key of keys.slice(0, Math.max(0, keys.length - REMEMBERED_CONVERSATIONS_MAX))) delete entries[key];
  try {
    store.setItem(STORAGE_KEY, JSON.stringify(entries));
  } catch {
    // Storage full or refused: the next window looks the conversation up first, as without it.
  }
}

/**
 * Called by the window that opens a contact's conversation window (the contact list): when no window of that
 * contact has resolved the conversation for the signed-in user yet, this window (whose session is already read)
 * looks it up while the new window loads, so that the new window finds it remembered and reads the
 * history at once rather than after a look-up of its own. A failure changes nothing: the new window looks
 * the conversation up itself, as it always does.
 */
export function prepareConversation(contactUserId: string): void {
  const userId = queryClient.getQueryData<CurrentUser | null>(authKeys.currentUser)?.id;
  if (!contactUserId || !userId || rememberedConversation(contactUserId)?.userId === userId) return;
  resolveOneOnOneConversation(contactUserId).then(
    (conversation) => rememberConversation(contactUserId, conversation.id, userId),
    () => undefined,
  );
}

/** Calls `onChange` when another window of this profile changes what is remembered; answers the stop. */
export function onRememberedChange(onChange: () => void): () => void {
  if (typeof window === 'undefined') return () => undefined;
  const listener = (event: StorageEvent) => {
    if (event.key === STORAGE_KEY || event.key === null) onChange();
  };
  window.addEventListener('storage', listener);
  return () => window.removeEventListener('storage', listener);
}

/**
 * Asks for the first history page of the conversation this contact's window showed last time, as the page
 * starts and before its first render: the render's work would otherwise hold the request back until the
 * window is painted. The history query of the window then takes this answer. Whether the conversation is
 * the signed-in user's is not known yet; for another account of the profile the server refuses the read.
 */
export function prefetchRememberedHistory(client: QueryClient, contactUserId: string | undefined): void {
  const remembered = rememberedConversation(contactUserId);
  if (!remembered || client.getQueryData(messageKeys.history(remembered.conversationId))) return;
  void client.prefetchInfiniteQuery(infiniteMessagesOptions(remembered.conversationId, MESSAGE_PAGE_SIZE));
}
