import { useEffect, useMemo } from 'react';
import {
  infiniteQueryOptions,
  useInfiniteQuery,
  useMutation,
  useQuery,
  useQueryClient,
  type InfiniteData,
  type QueryClient,
} from '@tanstack/react-query';
import { apiGet, apiPost, apiPut } from '@/lib/api-client';
import { useCurrentUser, type CurrentUser } from '@/lib/auth-hooks';
import { playNudgeSound } from '@/features/messages/sounds';
import { subscribeChanges, type ChangeEvent } from '@/features/messages/realtime';
import { refreshQueries } from '@/lib/query-refresh';

export type MessageType = 'text' | 'image' | 'wink' | 'voice' | 'file' | 'system';

/** A user record as messages and conversations carry it. */
export interface MessageUser {
  id: string;
  email?: string;
  username?: string;
  displayName?: string;
  personalMessage?: string;
  displayPictureUrl?: string;
  presenceStatus?: string;
  isAiBot?: boolean;
  lastSeen?: string;
  createdAt?: string;
  updatedAt?: string;
}

/** A conversation member; `contactId` is the signed-in user's relation with that participant. */
export interface Participant extends MessageUser {
  contactId?: string;
}

export type MessageMetadata = Record<string, unknown>;

export interface Message {
  id: string;
  conversationId: string;
  senderId: string;
  sender?: MessageUser;
  content: string;
  messageType: MessageType | string;
  metadata: MessageMetadata;
  createdAt: string;
  deliveredAt?: string;
  readAt?: string | null;
}

export interface Conversation {
  id: string;
  type: string;
  participants: Participant[];
}

/** Unread messages per sender id; a sender without unread messages has no key. */
export type UnreadCounts = Record<string, number>;

export type Result<K extends string, T> = ({ success: true } & { [key in K]: T }) | { success: false; error: string };

export const PROVISIONAL_PREFIX = 'temp-';
export const MESSAGE_PAGE_SIZE = 50;

// Cache keys.
export const messagesKey = ['messages'] as const;
export const conversationMessagesKey = (conversationId: string) => ['messages', 'conversation', conversationId] as const;
export const infiniteMessagesKey = (conversationId: string) =>
  ['messages', 'conversation', conversationId, 'infinite'] as const;
export const conversationKey = ['conversation'] as const;
export const oneOnOneKeyPrefix = ['conversation', 'one-on-one'] as const;
export const oneOnOneConversationKey = (contactUserId: string) => ['conversation', 'one-on-one', contactUserId] as const;
export const unreadCountsKey = ['unreadCounts'] as const;

export const isProvisional = (message: Pick<Message, 'id'>) => message.id.startsWith(PROVISIONAL_PREFIX);
export const isNudge = (message: { metadata?: unknown }) =>
  !!message.metadata && typeof message.metadata === 'object' && (message.metadata as MessageMetadata).action === 'nudge';

// REST functions: each answers with a result object and never throws.

async function request<K extends string, T>(
  call: Promise<{ success: boolean; data?: Record<string, unknown>; error?: string }>,
  field: K,
  fallback: string,
): Promise<Result<K, T>> {
  try {
    const reply = await call;
    if (reply.success && reply.data) {
      return { success: true, [field]: reply.data[field] } as Result<K, T>;
    }
    return { success: false, error: reply.error || fallback };
  } catch (error) {
    return { success: false, error: error instanceof Error && error.message ? error.message : fallback };
  }
}

export interface SendMessageInput {
  conversationId: string;
  content: string;
  messageType?: MessageType | string;
  metadata?: MessageMetadata;
}

export function sendMessage(input: SendMessageInput): Promise<Result<'message', Message>> {
  const body = {
    conversationId: input.conversationId,
    content: input.content,
    messageType: input.messageType ?? 'text',
    metadata: input.metadata ?? {},
  };
  return request(apiPost('/api/messages', body), 'message', 'Failed to send message');
}

export function createConversation(
  type: string,
  participantIds: string[],
  name?: string,
): Promise<Result<'conversation', Conversation>> {
  const body: Record<string, unknown> = { type, participantIds };
  if (name !== undefined) body.name = name;
  return request(apiPost('/api/conversations', body), 'conversation', 'Failed to create conversation');
}

export function getMessages(
  conversationId: string,
  limit: number = MESSAGE_PAGE_SIZE,
  beforeMessageId?: string,
): Promise<Result<'messages', Message[]>> {
  let path = `/api/conversations/${conversationId}/messages?limit=${limit}`;
  if (beforeMessageId) path += `&beforeMessageId=${beforeMessageId}`;
  return request(apiGet(path), 'messages', 'Failed to get messages');
}

export function sendNudge(conversationId: string): Promise<Result<'message', Message>> {
  return request(apiPost(`/api/conversations/${conversationId}/nudge`, {}), 'message', 'Failed to send nudge');
}

export function getUnreadCounts(): Promise<Result<'counts', UnreadCounts>> {
  return request(apiGet('/api/conversations/unread-counts'), 'counts', 'Failed to get unread counts');
}

export function markMessagesAsRead(conversationId: string): Promise<Result<'markedCount', number>> {
  return request(
    apiPut(`/api/conversations/${conversationId}/read`, {}),
    'markedCount',
    'Failed to mark messages as read',
  );
}

// Hooks.

export async function resolveOneOnOneConversation(contactUserId: string): Promise<Conversation> {
  if (!contactUserId) throw new Error('Contact ID is required');
  const result = await createConversation('one_on_one', [contactUserId]);
  if (!result.success) throw new Error(result.error || 'Failed to create conversation');
  if (!result.conversation) throw new Error('Failed to create conversation');
  return result.conversation;
}

export function useOneOnOneConversation(contactUserId: string | null | undefined) {
  const id = contactUserId ?? '';
  return useQuery({
    queryKey: oneOnOneConversationKey(id),
    queryFn: async ({ client }) => {
      const conversation = await resolveOneOnOneConversation(id);
      // The history's first page is asked for the moment the id is known, not after the window has drawn
      // the conversation and mounted its history; a history already in the cache is left to its own query.
      if (!client.getQueryData(infiniteMessagesKey(conversation.id))) {
        void client.prefetchInfiniteQuery(infiniteMessagesOptions(conversation.id, MESSAGE_PAGE_SIZE));
      }
      return conversation;
    },
    enabled: id !== '',
    staleTime: Infinity,
    retry: 3,
  });
}

type MessagePages = InfiniteData<Message[], string | undefined>;

/** The cursor of the page after `page`: its oldest message, when the page was full. */
export function nextCursor(page: Message[], pageSize: number): string | undefined {
  // A provisional message at the head of the newest page is not part of what the server returned.
  const served = page.filter((message) => !isProvisional(message));
  if (served.length !== pageSize) return undefined;
  return served[served.length - 1]?.id;
}

/** The pages joined in fetch order (newest first), reversed: oldest first. */
export function flattenPages(data: { pages: Message[][] } | undefined): Message[] {
  if (!data) return [];
  return data.pages.flat().reverse();
}

export async function fetchMessagesPage(
  conversationId: string,
  pageSize: number,
  cursor: string | undefined,
): Promise<Message[]> {
  const result = await getMessages(conversationId, pageSize, cursor);
  if (!result.success) throw new Error(result.error || 'Failed to fetch messages');
  return Array.isArray(result.messages) ? result.messages : [];
}

/** The paged history of one conversation, as its hook and the early load after the resolve both ask for it. */
function infiniteMessagesOptions(conversationId: string, pageSize: number) {
  return infiniteQueryOptions({
    queryKey: infiniteMessagesKey(conversationId),
    queryFn: ({ pageParam }) => fetchMessagesPage(conversationId, pageSize, pageParam),
    initialPageParam: undefined as string | undefined,
    getNextPageParam: (lastPage: Message[]) => nextCursor(lastPage, pageSize),
    staleTime: 30_000,
    gcTime: 300_000,
  });
}

export function useInfiniteMessages(conversationId: string | null | undefined, pageSize: number = MESSAGE_PAGE_SIZE) {
  const id = conversationId ?? '';
  const query = useInfiniteQuery({ ...infiniteMessagesOptions(id, pageSize), enabled: id !== '' });
  const messages = useMemo(() => flattenPages(query.data), [query.data]);
  return {
    messages,
    pages: query.data?.pages ?? [],
    pageParams: query.data?.pageParams ?? [],
    fetchNextPage: query.fetchNextPage,
    hasNextPage: query.hasNextPage,
    isFetchingNextPage: query.isFetchingNextPage,
    isLoading: query.isLoading,
    error: query.error,
  };
}

/** The message shown at once while a send is under way. */
export function buildProvisionalMessage(input: SendMessageInput, user: CurrentUser, now: Date = new Date()): Message {
  const stamp = now.toISOString();
  return {
    id: PROVISIONAL_PREFIX + now.getTime(),
    conversationId: input.conversationId,
    senderId: user.id,
    sender: { ...user, lastSeen: stamp, createdAt: stamp, updatedAt: stamp },
    content: input.content,
    messageType: input.messageType ?? 'text',
    metadata: input.metadata ?? {},
    createdAt: stamp,
  };
}

/** The history with `message` as its newest entry. */
export function withProvisional(data: MessagePages, message: Message): MessagePages {
  if (data.pages.length === 0) return { pages: [[message]], pageParams: [undefined] };
  const [first, ...rest] = data.pages;
  return { ...data, pages: [[message, ...(first ?? [])], ...rest] };
}

/** The history without the message of that id (a provisional message whose send has failed). */
export function withoutMessage(data: MessagePages, messageId: string): MessagePages {
  if (!data.pages.some((page) => page.some((message) => message.id === messageId))) return data;
  return { ...data, pages: data.pages.map((page) => page.filter((message) => message.id !== messageId)) };
}

/**
 * Optimistic send. A failure takes out only this send's provisional message: the history may have changed
 * since the send began (the live feed brings the other side's messages, another send may have finished),
 * so an old copy is never put back. Every send ends by invalidating the conversation, which also repeats a
 * refresh that the send's cancel interrupted.
 */
export function useSendMessage(conversationId: string | null | undefined) {
  const queryClient = useQueryClient();
  const { data: currentUser } = useCurrentUser();
  const id = conversationId ?? '';
  return useMutation({
    mutationFn: async (input: SendMessageInput): Promise<Message> => {
      const result = await sendMessage({ ...input, conversationId: input.conversationId || id });
      if (!result.success) throw new Error(result.error);
      return result.message;
    },
    onMutate: async (input: SendMessageInput) => {
      await queryClient.cancelQueries({ queryKey: conversationMessagesKey(id) });
      const previous = queryClient.getQueryData<MessagePages>(infiniteMessagesKey(id));
      if (!currentUser || !previous) return { provisionalId: undefined };
      const provisional = buildProvisionalMessage({ ...input, conversationId: input.conversationId || id }, currentUser);
      queryClient.setQueryData<MessagePages>(infiniteMessagesKey(id), withProvisional(previous, provisional));
      return { provisionalId: provisional.id };
    },
    onError: (error, _input, context) => {
      const provisionalId = context?.provisionalId;
      if (provisionalId) {
        queryClient.setQueryData<MessagePages>(infiniteMessagesKey(id), (data) =>
          data ? withoutMessage(data, provisionalId) : data,
        );
      }
      console.error('Failed to send message:', error);
    },
    onSettled: () => queryClient.invalidateQueries({ queryKey: conversationMessagesKey(id) }),
  });
}

export function useSendNudge(conversationId: string | null | undefined) {
  const queryClient = useQueryClient();
  const id = conversationId ?? '';
  return useMutation({
    mutationFn: async (): Promise<Message> => {
      const result = await sendNudge(id);
      if (!result.success) throw new Error(result.error);
      return result.message;
    },
    onSuccess: async () => {
      await playNudgeSound().catch(() => undefined);
      await queryClient.invalidateQueries({ queryKey: conversationMessagesKey(id) });
    },
  });
}

export function useMarkAsRead() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async (conversationId: string): Promise<number> => {
      const result = await markMessagesAsRead(conversationId);
      if (!result.success) throw new Error(result.error);
      return result.markedCount;
    },
    onSuccess: (_count, conversationId) =>
      queryClient.invalidateQueries({ queryKey: conversationMessagesKey(conversationId) }),
  });
}

// Unread counts and their feed.

type Row = Record<string, unknown>;

const rowText = (row: Row | null | undefined, column: string): string | undefined => {
  const value = row?.[column];
  return typeof value === 'string' && value !== '' ? value : undefined;
};

/** The counts after a new message from `senderId`. */
export function countsAfterInsert(counts: UnreadCounts | undefined, senderId: string): UnreadCounts {
  const next = { ...(counts ?? {}) };
  next[senderId] = (next[senderId] ?? 0) + 1;
  return next;
}

/** The counts after an update of a message row: only a row turning read lowers its sender's count. */
export function countsAfterUpdate(counts: UnreadCounts | undefined, row: Row, old: Row | null | undefined): UnreadCounts | undefined {
  const turnedRead = !rowText(old, 'read_at') && !!rowText(row, 'read_at');
  if (!turnedRead) return counts;
  const next = { ...(counts ?? {}) };
  const senderId = rowText(row, 'sender_id');
  if (!senderId || !(senderId in next)) return next;
  const value = Math.max(0, (next[senderId] ?? 0) - 1);
  if (value === 0) delete next[senderId];
  else next[senderId] = value;
  return next;
}

export function applyUnreadChange(queryClient: QueryClient, change: ChangeEvent): void {
  const senderId = rowText(change.new, 'sender_id');
  if (change.eventType === 'INSERT') {
    if (!senderId) return;
    queryClient.setQueryData<UnreadCounts>(unreadCountsKey, (counts) => countsAfterInsert(counts, senderId));
  } else if (change.eventType === 'UPDATE') {
    const current = queryClient.getQueryData<UnreadCounts>(unreadCountsKey);
    const next = countsAfterUpdate(current, change.new ?? {}, change.old);
    if (next !== current) queryClient.setQueryData<UnreadCounts>(unreadCountsKey, next);
  }
}

export async function fetchUnreadCounts(): Promise<UnreadCounts> {
  const result = await getUnreadCounts();
  if (!result.success) throw new Error(result.error || 'Failed to fetch unread counts');
  return result.counts && typeof result.counts === 'object' ? result.counts : {};
}

export function useUnreadCounts() {
  const queryClient = useQueryClient();
  const { data: currentUser } = useCurrentUser();
  const userId = currentUser?.id ?? '';

  useEffect(() => {
    if (!userId) return undefined;
    const filter = `sender_id=neq.${userId}`;
    return subscribeChanges(
      `unread-updates-${userId}`,
      [
        { event: 'INSERT', table: 'messages', filter },
        { event: 'UPDATE', table: 'messages', filter },
      ],
      (change) => applyUnreadChange(queryClient, change),
      () => void refreshQueries(queryClient, { queryKey: unreadCountsKey }),
    );
  }, [queryClient, userId]);

  return useQuery({
    queryKey: unreadCountsKey,
    queryFn: fetchUnreadCounts,
    staleTime: Infinity,
    gcTime: 30 * 60_000,
  });
}

/** Whether a contact or bot has unread messages. */
export const hasUnread = (counts: UnreadCounts | undefined, userId: string) => (counts?.[userId] ?? 0) > 0;

/** The message record of a change-feed row (snake_case columns). */
export function rowToMessage(row: Row): Message {
  let metadata: unknown = row.metadata;
  if (typeof metadata === 'string') {
    try {
      metadata = JSON.parse(metadata);
    } catch {
      metadata = {};
    }
  }
  const message: Message = {
    id: String(row.id ?? ''),
    conversationId: String(row.conversation_id ?? ''),
    senderId: String(row.sender_id ?? ''),
    content: typeof row.content === 'string' ? row.content : '',
    messageType: typeof row.message_type === 'string' ? row.message_type : 'text',
    metadata: metadata && typeof metadata === 'object' && !Array.isArray(metadata) ? (metadata as MessageMetadata) : {},
    createdAt: typeof row.created_at === 'string' ? row.created_at : '',
    readAt: typeof row.read_at === 'string' ? row.read_at : null,
  };
  if (typeof row.delivered_at === 'string') message.deliveredAt = row.delivered_at;
  return message;
}
