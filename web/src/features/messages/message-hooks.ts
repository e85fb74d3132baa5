import { useCallback, useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import {
  infiniteQueryOptions,
  useInfiniteQuery,
  useMutation,
  useQuery,
  useQueryClient,
  type InfiniteData,
  type QueryClient,
  replaceEqualDeep,
} from '@tanstack/react-query';
import { apiGet, apiPost, apiPut } from '@/lib/api-client';
import { replyOutcome } from '@/lib/api-reply';
import { authKeys, useCurrentUser, type CurrentUser } from '@/lib/auth-hooks';
import { playNudgeSound } from '@/features/messages/sounds';
import { joinChangeFeed, type ChangeEvent } from '@/lib/change-feed';
import { readAfterFeeds, refreshAfterJoin, refreshQueries } from '@/lib/query-refresh';
import { subscribeConnection } from '@/lib/connection-state';
import { CONNECTION_FAILURE_TEXT, SendQueue, type Delivery, type Outgoing, type SendQueueState } from '@/features/messages/send-queue';
import { outboxBinding } from '@/features/messages/outbox';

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
  /** Only on a message of this window's send queue: how its sending goes. Never part of a request. */
  delivery?: Delivery;
  /**
   * Put into the cached history from the conversation's feed or a send's reply, not read with the page
   * that holds it: it does not count towards that page's size (the cursor of older pages).
   */
  live?: boolean;
}

export interface Conversation {
  id: string;
  type: string;
  participants: Participant[];
}

/** Unread messages per sender id; a sender without unread messages has no key. */
export type UnreadCounts = Record<string, number>;

/** A failure carries the HTTP status of the server's refusal; without one, the request got no usable reply. */
export type Result<K extends string, T> =
  | ({ success: true } & { [key in K]: T })
  | { success: false; error: string; status?: number };

export const PROVISIONAL_PREFIX = 'temp-';
export const MESSAGE_PAGE_SIZE = 50;

/** The keys of this feature's queries: messages, conversation look-ups and unread counts. */
export const messageKeys = {
  /** Every message query. */
  all: ['messages'] as const,
  /** The messages of one conversation, its paged history included. */
  conversation: (conversationId: string) => ['messages', 'conversation', conversationId] as const,
  /** The paged history of one conversation. */
  history: (conversationId: string) => ['messages', 'conversation', conversationId, 'infinite'] as const,
  /** Every conversation look-up. */
  lookups: ['conversation'] as const,
  /** Every look-up of a one-to-one conversation. */
  oneOnOnes: ['conversation', 'one-on-one'] as const,
  oneOnOne: (contactUserId: string) => ['conversation', 'one-on-one', contactUserId] as const,
  unreadCounts: ['unreadCounts'] as const,
};

export const isProvisional = (message: Pick<Message, 'id'>) => message.id.startsWith(PROVISIONAL_PREFIX);
export const isNudge = (message: { metadata?: unknown }) =>
  !!message.metadata && typeof message.metadata === 'object' && (message.metadata as MessageMetadata).action === 'nudge';

// REST functions: each answers with a result object and never throws.

async function request<K extends string, T>(
  call: Promise<{ success: boolean; data?: Record<string, unknown>; error?: string; status?: number }>,
  field: K,
  fallback: string,
): Promise<Result<K, T>> {
  try {
    const reply = await call;
    const outcome = replyOutcome<Record<string, unknown>>(reply, fallback);
    if (outcome.ok) return { success: true, [field]: outcome.data[field] } as Result<K, T>;
    // A reply that says success without its data was still an answer from the server.
    const status = reply.status ?? (reply.success ? 200 : undefined);
    return status === undefined ? { success: false, error: outcome.error } : { success: false, error: outcome.error, status };
  } catch (error) {
    return { success: false, error: error instanceof Error && error.message ? error.message : fallback };
  }
}

export interface SendMessageInput {
  conversationId: string;
  content: string;
  messageType?: MessageType | string;
  metadata?: MessageMetadata;
  /** The sender's own key for the message: a send repeated with it (after a lost reply) is stored once. */
  clientMessageId?: string;
}

/** Sends a message; with `asUser`, only in that user's session (see `RequestOptions.asUser`). */
export function sendMessage(input: SendMessageInput, asUser?: string): Promise<Result<'message', Message>> {
  const body: Record<string, unknown> = {
    conversationId: input.conversationId,
    content: input.content,
    messageType: input.messageType ?? 'text',
    metadata: input.metadata ?? {},
  };
  if (input.clientMessageId) body.clientMessageId = input.clientMessageId;
  return request(asUser === undefined ? apiPost('/api/messages', body) : apiPost('/api/messages', body, asUser), 'message', 'Failed to send message');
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
    queryKey: messageKeys.oneOnOne(id),
    queryFn: async ({ client }) => {
      const conversation = await resolveOneOnOneConversation(id);
      // The history's first page is asked for the moment the id is known, not after the window has drawn
      // the conversation and mounted its history; a history already in the cache is left to its own query.
      if (!client.getQueryData(messageKeys.history(conversation.id))) {
        void client.prefetchInfiniteQuery(infiniteMessagesOptions(conversation.id, MESSAGE_PAGE_SIZE));
      }
      return conversation;
    },
    enabled: id !== '',
    staleTime: Infinity,
    retry: 3,
  });
}

/** The cursor of the page after `page`: its oldest message, when the page was full. */
export function nextCursor(page: Message[], pageSize: number): string | undefined {
  // A provisional message, or one put in from the feed, is not part of what the server returned.
  const served = page.filter((message) => !isProvisional(message) && !message.live);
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

const isPages = (data: unknown): data is { pages: Message[][]; pageParams: unknown[] } =>
  !!data && typeof data === 'object' && Array.isArray((data as { pages?: unknown }).pages);

/**
 * The history after a fetch, keeping the records of the messages that did not change (by id, whatever
 * page they moved to) and the pages that hold the same records, so the list redraws only what is new.
 * A refetch after new messages shifts every page, which defeats the query library's own sharing by
 * position.
 */
export function shareMessages(previous: unknown, next: unknown): unknown {
  if (!isPages(previous) || !isPages(next)) return replaceEqualDeep(previous, next);
  const known = new Map<string, Message>();
  for (const page of previous.pages) for (const message of page) known.set(message.id, message);
  let same = previous.pages.length === next.pages.length;
  const pages = next.pages.map((page, index) => {
    const old = previous.pages[index];
    let samePage = !!old && old.length === page.length;
    const shared = page.map((message, i) => {
      const before = known.get(message.id);
      const kept = before ? (replaceEqualDeep(before, message) as Message) : message;
      if (samePage && old![i] !== kept) samePage = false;
      return kept;
    });
    if (samePage) return old!;
    same = false;
    return shared;
  });
  const pageParams = replaceEqualDeep(previous.pageParams, next.pageParams);
  if (same && pageParams === previous.pageParams) return previous;
  return { ...next, pages, pageParams };
}

/** The page param of the newest page: no cursor. */
export const NEWEST_PAGE = '';
/**
 * At most this many pages of a conversation stay in the cache. Paging on drops the pages at the far end
 * from the view (older or newer); scrolling back towards them fetches them again.
 */
export const HISTORY_MAX_PAGES = 10;

// For each conversation of this window, the cursor of the page that comes before (newer than) the page
// fetched with a cursor. A page fetched with a cursor stays the same whatever arrives later, so a dropped
// newer page is fetched again with the cursor it had.
const newerCursors = new Map<string, Map<string, string>>();

function rememberCursors(conversationId: string, cursor: string, page: Message[], pageSize: number): void {
  const next = nextCursor(page, pageSize);
  let byCursor = newerCursors.get(conversationId);
  if (!byCursor) newerCursors.set(conversationId, (byCursor = new Map()));
  // The newest page moves as messages arrive: only its latest fetch says where it ends.
  if (cursor === NEWEST_PAGE) for (const [key, value] of byCursor) if (value === NEWEST_PAGE) byCursor.delete(key);
  if (next !== undefined) byCursor.set(next, cursor);
}

/** The cursor of the page just newer than the page fetched with `cursor`; none for the newest page. */
export function newerCursor(conversationId: string, cursor: string | undefined): string | undefined {
  if (!cursor) return undefined;
  // Not remembered (cannot happen for a page this window fetched): the newest page is the way back.
  return newerCursors.get(conversationId)?.get(cursor) ?? NEWEST_PAGE;
}

type HistoryData = InfiniteData<Message[], string | undefined>;

/** Whether the cached history holds the conversation's newest page (or nothing yet). */
export function holdsNewest(data: { pageParams: unknown[] } | undefined): boolean {
  return !data || data.pageParams.length === 0 || !data.pageParams[0];
}

/** The name of a conversation's change feed. */
export const conversationFeedName = (conversationId: string) => `conversation-messages-${conversationId}`;

/** The paged history of one conversation, as its hook and the early load after the resolve both ask for it. */
export function infiniteMessagesOptions(conversationId: string, pageSize: number) {
  return infiniteQueryOptions({
    queryKey: messageKeys.history(conversationId),
    // Read at once, not after the conversation's feed has joined: a new window joins its feed well after
    // its first requests, and one page read again after the join costs less than the wait.
    queryFn: async ({ pageParam }) => {
      const cursor = pageParam ?? NEWEST_PAGE;
      const page = await fetchMessagesPage(conversationId, pageSize, cursor || undefined);
      rememberCursors(conversationId, cursor, page, pageSize);
      return page;
    },
    initialPageParam: NEWEST_PAGE as string | undefined,
    getNextPageParam: (lastPage: Message[]) => nextCursor(lastPage, pageSize),
    getPreviousPageParam: (_firstPage: Message[], _pages: Message[][], firstPageParam: string | undefined) =>
      newerCursor(conversationId, firstPageParam),
    maxPages: HISTORY_MAX_PAGES,
    staleTime: 30_000,
    gcTime: 300_000,
    structuralSharing: shareMessages,
  });
}

// The jump back to the newest page under way, per query client and conversation.
const jumps = new WeakMap<QueryClient, Map<string, Promise<void>>>();

/**
 * Brings the cached history back to the conversation's newest page when it holds older pages only (the
 * user had paged far up): a new message, sent or received, shows at the bottom of the list. Does nothing
 * when the newest page is held.
 */
export function showNewestMessages(queryClient: QueryClient, conversationId: string, pageSize: number = MESSAGE_PAGE_SIZE): Promise<void> {
  const key = messageKeys.history(conversationId);
  if (holdsNewest(queryClient.getQueryData<HistoryData>(key))) return Promise.resolve();
  let byId = jumps.get(queryClient);
  if (!byId) jumps.set(queryClient, (byId = new Map()));
  const running = byId.get(conversationId);
  if (running) return running;
  const jump = (async () => {
    try {
      const page = await fetchMessagesPage(conversationId, pageSize, undefined);
      rememberCursors(conversationId, NEWEST_PAGE, page, pageSize);
      // A fetch of the older pages that began meanwhile would put them back when it ends.
      await queryClient.cancelQueries({ queryKey: key, exact: true });
      queryClient.setQueryData<HistoryData>(key, { pages: [page], pageParams: [NEWEST_PAGE] });
    } catch (error) {
      // The next change or refresh tries again.
      console.error('Failed to fetch messages:', error);
    } finally {
      byId.delete(conversationId);
    }
  })();
  byId.set(conversationId, jump);
  return jump;
}


/** A message record put over the one the cache holds: what the new record lacks (its sender) is kept. */
function merged(held: Message, next: Message): Message {
  const message: Message = { ...held, ...next, sender: next.sender ?? held.sender };
  if (!message.sender) delete message.sender;
  if (held.live) message.live = true;
  else delete message.live;
  return message;
}

/** The history with `messages` put in: a held one is replaced where it is, a new one goes into the newest page. */
export function historyWith(data: HistoryData, messages: readonly Message[]): HistoryData {
  let pages = data.pages;
  for (const message of messages) {
    if (!message.id || isProvisional(message)) continue;
    let found = false;
    const before = pages;
    pages = pages.map((page) => {
      const at = page.findIndex((held) => held.id === message.id);
      if (at < 0) return page;
      found = true;
      // The same record again (a repeated frame, a reply after its row) changes nothing.
      const next = replaceEqualDeep(page[at]!, merged(page[at]!, message)) as Message;
      if (next === page[at]) return page;
      const copy = [...page];
      copy[at] = next;
      return copy;
    });
    if (pages.every((page, i) => page === before[i])) pages = before;
    if (found || !holdsNewest(data)) continue;
    const newest = pages[0] ?? [];
    // Newest first: in commit order a new message is the newest; an older one goes where its time puts it.
    let at = 0;
    while (at < newest.length && newest[at]!.createdAt > message.createdAt) at += 1;
    const { delivery: _delivery, ...record } = message;
    pages = [[...newest.slice(0, at), { ...record, live: true }, ...newest.slice(at)], ...pages.slice(1)];
  }
  return pages === data.pages ? data : { ...data, pages, pageParams: data.pageParams.length ? data.pageParams : [NEWEST_PAGE] };
}

/**
 * Puts messages that the server reported (a row of the conversation's feed, a send's reply) into the cached
 * history without reading it again. A fetch of the history under way (its first read too) may have read
 * before them and would put its older copy in place when it ends: they are put in once more then. Nothing is
 * put into a history that holds older pages only (the newest comes back with them) or that is not cached.
 */
export function putMessages(queryClient: QueryClient, conversationId: string, messages: readonly Message[]): void {
  const key = messageKeys.history(conversationId);
  const query = queryClient.getQueryCache().find({ queryKey: key, exact: true });
  if (!query) return;
  const data = query.state.data as HistoryData | undefined;
  if (data) {
    const next = historyWith(data, messages);
    if (next !== data) queryClient.setQueryData<HistoryData>(key, next);
  }
  if (query.state.fetchStatus !== 'fetching') return;
  // One watch of the fetch for all the messages put in while it runs (a flood puts some in every frame).
  const waiting = putAfterFetch.get(query);
  if (waiting) {
    waiting.push(...messages);
    return;
  }
  const again: Message[] = [...messages];
  putAfterFetch.set(query, again);
  const cache = queryClient.getQueryCache();
  const unsubscribe = cache.subscribe((event) => {
    if (event.query !== query || query.state.fetchStatus === 'fetching') return;
    unsubscribe();
    putAfterFetch.delete(query);
    if (event.type === 'removed') return;
    const now = query.state.data as HistoryData | undefined;
    if (now) {
      const next = historyWith(now, again);
      if (next !== now) queryClient.setQueryData<HistoryData>(key, next);
    }
  });
}

// The messages to put in once more when the history's running fetch ends, by the history's query.
const putAfterFetch = new WeakMap<object, Message[]>();

/** Changes rows of the cached history in place (a read mark); rows the cache does not hold are left alone. */
export function patchMessages(queryClient: QueryClient, conversationId: string, messages: readonly Message[], removed: readonly string[] = []): void {
  const key = messageKeys.history(conversationId);
  const data = queryClient.getQueryData<HistoryData>(key);
  if (!data) return;
  const byId = new Map(messages.map((message) => [message.id, message]));
  const gone = new Set(removed);
  let changed = false;
  const pages = data.pages.map((page) => {
    if (!page.some((held) => byId.has(held.id) || gone.has(held.id))) return page;
    changed = true;
    return page
      .filter((held) => !gone.has(held.id))
      .map((held) => {
        const next = byId.get(held.id);
        return next ? merged(held, next) : held;
      });
  });
  if (changed) queryClient.setQueryData<HistoryData>(key, { ...data, pages });
}

export function useInfiniteMessages(conversationId: string | null | undefined, pageSize: number = MESSAGE_PAGE_SIZE) {
  const id = conversationId ?? '';
  const query = useInfiniteQuery({ ...infiniteMessagesOptions(id, pageSize), enabled: id !== '' });
  const queue = useSendQueueState(id);
  const served = useMemo(() => flattenPages(query.data), [query.data]);
  const messages = useMemo(() => withOutgoing(served, queue.state.outgoing), [served, queue.state.outgoing]);
  const atNewest = holdsNewest(query.data);
  // The newest messages as last held, for what the window says about them while older pages are shown.
  const latestRef = useRef<{ id: string; messages: Message[] }>({ id, messages });
  if (atNewest || latestRef.current.id !== id) latestRef.current = { id, messages };
  const { queue: sendQueue } = queue;
  useEffect(() => {
    if (sendQueue) sendQueue.confirm(new Set(served.map((message) => message.id)));
  }, [sendQueue, served, queue.state.outgoing]);
  return {
    messages,
    /** The newest messages of the conversation: `messages`, or what they were when the newest page was last held. */
    latest: latestRef.current.messages,
    /** The newest page is held: the list ends with the conversation's newest message. */
    atNewest,
    pages: query.data?.pages ?? [],
    pageParams: query.data?.pageParams ?? [],
    fetchNextPage: query.fetchNextPage,
    hasNextPage: query.hasNextPage,
    isFetchingNextPage: query.isFetchingNextPage,
    fetchPreviousPage: query.fetchPreviousPage,
    hasPreviousPage: query.hasPreviousPage,
    isFetchingPreviousPage: query.isFetchingPreviousPage,
    isLoading: query.isLoading,
    error: query.error,
  };
}

/** The history followed by the queue's messages that it does not hold yet, each marked with its delivery. */
export function withOutgoing(history: Message[], outgoing: readonly Outgoing[]): Message[] {
  if (outgoing.length === 0) return history;
  const held = new Set(history.map((message) => message.id));
  // A message whose row the history holds already (its reply, or the feed, brought it) shows once, there.
  const pending = outgoing
    .filter((entry) => !held.has(entry.message.id))
    .map((entry) => ({
      ...entry.message,
      delivery: { clientMessageId: entry.clientMessageId, state: entry.state, error: entry.error },
    }));
  return pending.length === 0 ? history : [...history, ...pending];
}

// One send queue per conversation of a window (each window has its own query client).
const queues = new WeakMap<QueryClient, Map<string, SendQueue>>();

/** The send queue of a conversation of this window, when one was made. */
export function existingSendQueue(queryClient: QueryClient, conversationId: string): SendQueue | undefined {
  return queues.get(queryClient)?.get(conversationId);
}

export function sendQueueFor(queryClient: QueryClient, conversationId: string): SendQueue {
  let byConversation = queues.get(queryClient);
  if (!byConversation) {
    byConversation = new Map();
    queues.set(queryClient, byConversation);
  }
  let queue = byConversation.get(conversationId);
  if (!queue) {
    queue = new SendQueue({
      send: (input, asUser) => sendMessage(input, asUser),
      user: () => queryClient.getQueryData<CurrentUser>(authKeys.currentUser),
      // The server's copy goes into the history as the reply brings it: the history is not read again. A
      // history showing older pages gets its newest page back first (the send asked for it).
      onSettled: (message) => {
        if (message) void showNewestMessages(queryClient, conversationId).then(() => putMessages(queryClient, conversationId, [message]));
      },
    });
    byConversation.set(conversationId, queue);
  }
  return queue;
}

const emptyQueueState: SendQueueState = { outgoing: [], sending: false, refusal: null };
const noSubscription = () => () => undefined;

function useSendQueueState(conversationId: string) {
  const queryClient = useQueryClient();
  const queue = conversationId ? sendQueueFor(queryClient, conversationId) : null;
  const state = useSyncExternalStore(queue ? queue.subscribe : noSubscription, queue ? queue.getState : () => emptyQueueState);
  return { queue, state };
}

/**
 * The window's send operation for one conversation. A message is queued at once and shows at the bottom of
 * the list; the queue sends one at a time, in order (text, handwriting and winks alike). `mutateAsync`
 * settles with the message's first outcome. A refused message stays in the list with the server's reason
 * until it is sent again (`resend`); one that got no answer leaves by itself when the server answers again.
 * `refusal` is the reason of the last failure, for the line near the composer.
 */
export function useSendMessage(conversationId: string | null | undefined) {
  const id = conversationId ?? '';
  const queryClient = useQueryClient();
  const { queue, state } = useSendQueueState(id);
  const { data: currentUser } = useCurrentUser();
  const userId = currentUser?.id ?? '';

  // Once the user is known the queue keeps its messages in the user's outbox, which outlives the window: what
  // a closed window could not send, the main window sends (and a window opened again lists it until then).
  useEffect(() => {
    if (queue && userId) queue.keepIn(outboxBinding(userId, id));
  }, [queue, userId, id]);

  // The connection may be back: the window's connection monitor or the browser says so, or the user comes
  // back to the window.
  useEffect(() => {
    if (!queue) return undefined;
    const retry = () => queue.retryNow();
    const unsubscribe = subscribeConnection((status) => {
      if (status === 'connected') retry();
    });
    window.addEventListener('online', retry);
    window.addEventListener('focus', retry);
    return () => {
      unsubscribe();
      window.removeEventListener('online', retry);
      window.removeEventListener('focus', retry);
    };
  }, [queue]);

  const mutateAsync = useCallback(
    (input: SendMessageInput): Promise<Message> => {
      const conversation = input.conversationId || id;
      if (!queue || !conversation) return Promise.reject(new Error('Failed to send message'));
      // A message sent while older pages are shown goes below the newest one, which comes back first.
      void showNewestMessages(queryClient, conversation);
      return queue.enqueue({ ...input, conversationId: conversation });
    },
    [queue, id, queryClient],
  );
  const mutate = useCallback((input: SendMessageInput) => void mutateAsync(input).catch(() => undefined), [mutateAsync]);
  const resend = useCallback((clientMessageId: string) => queue?.resend(clientMessageId), [queue]);
  const report = useCallback((reason: string) => queue?.report(reason), [queue]);
  const dismissRefusal = useCallback(() => queue?.dismissRefusal(), [queue]);

  // The same object while nothing of it changes: the composer it is handed to is not drawn again for nothing.
  return useMemo(
    () => ({
      mutate,
      mutateAsync,
      /** A send request is under way. */
      isPending: state.sending,
      outgoing: state.outgoing,
      refusal: state.refusal,
      resend,
      report,
      dismissRefusal,
    }),
    [mutate, mutateAsync, state.sending, state.outgoing, state.refusal, resend, report, dismissRefusal],
  );
}

export type SendOperation = ReturnType<typeof useSendMessage>;

export function useSendNudge(conversationId: string | null | undefined) {
  const queryClient = useQueryClient();
  const id = conversationId ?? '';
  return useMutation({
    mutationFn: async (): Promise<Message> => {
      const result = await sendNudge(id);
      // Without an answer the server's text is no reason to show: the connection is.
      if (!result.success) throw new Error(result.status === undefined ? CONNECTION_FAILURE_TEXT : result.error);
      return result.message;
    },
    // The nudge message the server made goes into the history from the reply.
    onSuccess: async (message) => {
      putMessages(queryClient, id, [message]);
      await playNudgeSound().catch(() => undefined);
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
    // Messages that were marked show their read time once read again; with none marked nothing changed.
    // A read under way (the window's first load) is not thrown away for it.
    onSuccess: (count, conversationId) =>
      count === 0 ? undefined : refreshQueries(queryClient, { queryKey: messageKeys.conversation(conversationId) }),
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
  applyUnreadChanges(queryClient, [change]);
}

/** Applies changes in their order with one write of the cached counts (none when nothing changed). */
export function applyUnreadChanges(queryClient: QueryClient, changes: readonly ChangeEvent[]): void {
  const current = queryClient.getQueryData<UnreadCounts>(messageKeys.unreadCounts);
  let next = current;
  for (const change of changes) {
    if (change.eventType === 'INSERT') {
      const senderId = rowText(change.new, 'sender_id');
      if (senderId) next = countsAfterInsert(next, senderId);
    } else if (change.eventType === 'UPDATE') {
      next = countsAfterUpdate(next, change.new ?? {}, change.old);
    }
  }
  if (next !== current) queryClient.setQueryData<UnreadCounts>(messageKeys.unreadCounts, next);
}

/** Changes of the counts that come in together are written together, once per this time at most. */
export const UNREAD_BATCH_MS = 100;

export async function fetchUnreadCounts(): Promise<UnreadCounts> {
  const result = await getUnreadCounts();
  if (!result.success) throw new Error(result.error || 'Failed to fetch unread counts');
  return result.counts && typeof result.counts === 'object' ? result.counts : {};
}

const unreadFeedName = (userId: string) => `unread-updates-${userId}`;

/** The senders with unread messages (each counted 1), for views that mark them: equal while only counts change. */
export const unreadMarks = (counts: UnreadCounts): UnreadCounts => {
  const marks: UnreadCounts = {};
  for (const [id, count] of Object.entries(counts)) if (count > 0) marks[id] = 1;
  return marks;
};

/**
 * The unread counts, kept current by the feed. With `select`, the caller sees only what it selects and is
 * drawn again only when that changes (a contact list marks senders; it does not redraw for every message).
 */
export function useUnreadCounts<T = UnreadCounts>(select?: (counts: UnreadCounts) => T) {
  const queryClient = useQueryClient();
  const { data: currentUser } = useCurrentUser();
  const userId = currentUser?.id ?? '';

  useEffect(() => {
    if (!userId) return undefined;
    const filter = `sender_id=neq.${userId}`;
    // A contact sending fast would otherwise cost a cache write and a redraw of the list per message.
    let batch: ChangeEvent[] = [];
    let timer: ReturnType<typeof setTimeout> | null = null;
    const flush = () => {
      timer = null;
      const changes = batch;
      batch = [];
      applyUnreadChanges(queryClient, changes);
    };
    const leave = joinChangeFeed(
      unreadFeedName(userId),
      [
        { event: 'INSERT', table: 'messages', filter },
        { event: 'UPDATE', table: 'messages', filter },
      ],
      (change) => {
        batch.push(change);
        timer ??= setTimeout(flush, UNREAD_BATCH_MS);
      },
      (joinedAt) => void refreshAfterJoin(queryClient, { queryKey: messageKeys.unreadCounts }, joinedAt),
    );
    return () => {
      leave();
      if (timer) clearTimeout(timer);
      timer = null;
      batch = [];
    };
  }, [queryClient, userId]);

  return useQuery({
    queryKey: messageKeys.unreadCounts,
    queryFn: readAfterFeeds([unreadFeedName(userId)], fetchUnreadCounts),
    staleTime: Infinity,
    gcTime: 30 * 60_000,
    select,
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
