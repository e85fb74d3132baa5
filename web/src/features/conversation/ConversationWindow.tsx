import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useCurrentUser } from '@/lib/auth-hooks';
import { WINDOW_EVENTS } from '@/lib/constants';
import { listen, type UnlistenFn } from '@/lib/host/event';
import { ConnectionStrip, TitleBar } from '@/lib/window';
import { useBlockContact, useContacts, type Contact } from '@/features/contacts';
import { useCallFlows, useIceServers, useIsInCall } from '@/features/calls';
import {
  TypingIndicator,
  typingNames,
  useConversationMessages,
  useInfiniteMessages,
  useMarkAsRead,
  useOneOnOneConversation,
  useParticipantsRefresh,
  useSendMessage,
  useTyping,
  type Message,
  type Participant,
} from '@/features/messages';
import {
  conversationDisplayName,
  isWaitingUnread,
  lastReceivedMessage,
  lastReceivedText,
  otherParticipants,
  readConversationQuery,
  type ConversationQuery,
} from '@/features/conversation/conversation-state';
import { useBlockDialog, type BlockTarget } from '@/features/conversation/block-dialog';
import { rememberConversation, rememberedConversation } from '@/features/conversation/remembered-conversation';
import { MessageList } from '@/features/conversation/MessageList';
import { SEND_REFUSAL_HEIGHT, SendRefusal } from '@/features/conversation/SendRefusal';
import { useWindowFocus } from '@/features/conversation/window-focus';
import {
  CentreMessageSlot,
  FileNoticeSlot,
  ParticipantPanelSlot,
  WinkOverlaySlot,
  enqueueWink,
  shakeWindow,
  type ComposerContext,
  type ComposerMode,
} from '@/features/conversation/slots';
import { Composer } from '@/features/conversation/composer/Composer';
import { ToolbarButtons, ToolbarRoundButtons } from '@/features/conversation/composer/ConversationToolbar';
import { PIXEL_FONT_STACK } from '@/lib/fonts';

const PIXEL_FONT = { fontFamily: PIXEL_FONT_STACK } as const;
const MENU_LABELS = ['File', 'Edit', 'Actions', 'Tools', 'Help'];
const noParticipants: Participant[] = [];

/** Listens to an app-wide event while `enabled`; the listener goes when the inputs change or the window closes. */
function useAppEvent<T>(name: string, enabled: boolean, handler: (payload: T) => void, deps: unknown[]) {
  useEffect(() => {
    if (!enabled) return undefined;
    let unlisten: UnlistenFn | null = null;
    let gone = false;
    listen<T>(name, (event) => handler(event.payload))
      .then((un) => {
        if (gone) un();
        else unlisten = un;
      })
      .catch((error: unknown) => console.error(`Failed to listen for ${name}:`, error));
    return () => {
      gone = true;
      unlisten?.();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [name, enabled, ...deps]);
}

const initialQuery: ConversationQuery = typeof window !== 'undefined' ? readConversationQuery(window.location.search) : {};

export function ConversationWindow({ query = initialQuery }: { query?: ConversationQuery }) {
  const { contactUserId, contactName } = query;
  const { data: currentUser } = useCurrentUser();
  const conversationQuery = useOneOnOneConversation(contactUserId);
  const conversation = conversationQuery.data;
  const conversationId = conversation?.id;
  // The history (and its feed) start with the conversation this contact's window resolved last time,
  // beside the look-up; the look-up's answer takes over once it is there.
  const [remembered] = useState(() => rememberedConversation(contactUserId));
  const rememberedId = remembered && (!currentUser || remembered.userId === currentUser.id) ? remembered.conversationId : undefined;
  const historyId = conversationId ?? rememberedId;
  useEffect(() => {
    if (contactUserId && conversationId && currentUser?.id) rememberConversation(contactUserId, conversationId, currentUser.id);
  }, [contactUserId, conversationId, currentUser?.id]);

  const others = useMemo(
    () => otherParticipants(conversation?.participants, currentUser?.id),
    [conversation?.participants, currentUser?.id],
  );
  const contact = others[0];
  const displayName = conversationDisplayName(contactName, others);

  const history = useInfiniteMessages(historyId, 50);
  const sendMessage = useSendMessage(conversationId);
  const markAsRead = useMarkAsRead();
  const blocked = useContacts('blocked');
  const blockContact = useBlockContact();
  const { typingUsers, setTyping } = useTyping(conversationId);
  const isInCall = useIsInCall();
  useIceServers();
  const { startCall, callError, overlay } = useCallFlows(conversationId, contact?.id);
  const [mode, setMode] = useState<ComposerMode>('type');

  // Read marking: once when the conversation is known, and at every focus gain.
  const markRead = useCallback(() => {
    if (conversationId) markAsRead.mutate(conversationId);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [conversationId]);
  const markedFor = useRef<string | undefined>(undefined);
  useEffect(() => {
    if (conversationId && markedFor.current !== conversationId) {
      markedFor.current = conversationId;
      markRead();
    }
  }, [conversationId, markRead]);
  const focused = useWindowFocus(!!conversationId, markRead);

  const otherIds = others.map((p) => p.id).join(',');
  const isBlocked = useMemo(() => {
    const ids = new Set(otherIds.split(',').filter(Boolean));
    return (blocked.data ?? []).some((c: Contact) => !!c.contactUser && ids.has(c.contactUser.id));
  }, [blocked.data, otherIds]);

  useAppEvent<{ conversationId?: string }>(
    WINDOW_EVENTS.NUDGE_RECEIVED,
    !!conversationId,
    (payload) => {
      if (payload?.conversationId === conversationId) shakeWindow();
    },
    [conversationId],
  );
  useAppEvent<{ userId?: string }>(
    WINDOW_EVENTS.BLOCK_UPDATED,
    !!conversationId,
    (payload) => {
      if (payload?.userId && otherIds.split(',').includes(payload.userId)) void blocked.refetch();
    },
    [conversationId, otherIds],
  );

  const onInsert = useCallback((message: Message) => {
    const winkUrl = message.metadata?.winkUrl;
    if (message.messageType === 'wink' && typeof winkUrl === 'string' && winkUrl) {
      const winkType = message.metadata.winkType;
      enqueueWink({ id: message.id, url: winkUrl, type: typeof winkType === 'string' && winkType ? winkType : 'gif' });
    }
  }, []);
  useConversationMessages(historyId, onInsert);
  useParticipantsRefresh(others, conversationId);

  const { openBlockDialog } = useBlockDialog((target: BlockTarget) => {
    if (!target.contactId) return;
    blockContact.mutate(
      { contactId: target.contactId, userId: target.id },
      { onError: (error) => console.error('Failed to block contact:', error) },
    );
  });

  const waiting = isWaitingUnread(focused, currentUser?.id, history.latest);
  const names = typingNames(typingUsers, conversation?.participants ?? []);
  const footerLeft =
    names.length > 0 ? (
      <TypingIndicator names={names} />
    ) : (
      <span style={PIXEL_FONT}>{lastReceivedText(lastReceivedMessage(history.latest, currentUser?.id))}</span>
    );

  const context: ComposerContext = {
    conversationId,
    isConversationLoading: conversationQuery.isLoading,
    currentUser,
    contact,
    isBlocked,
    isHistoryLoading: history.isLoading,
    isCallActive: isInCall,
    startCall: (callType) => void startCall(callType),
    sendMessage,
    setTyping,
    mode,
    setMode,
    onBlock: () => openBlockDialog(contact),
  };

  const participants = conversation?.participants ?? noParticipants;
  const call = useMemo(() => ({ conversationId, currentUser }), [conversationId, currentUser]);
  const title = `${displayName} - Conversation`;

  return (
    <div className={`window flex flex-col h-screen relative ${waiting ? 'animate-blink-orange' : ''}`} data-testid="conversation-window">
      <TitleBar title={title} className={waiting ? 'animate-blink-orange-title' : undefined} />
      <div className="window-body flex flex-col flex-1 min-h-0 m-0" style={{ margin: '0 3px' }}>
        <div className="flex" style={{ gap: '0.125rem' }}>
          {MENU_LABELS.map((label) => (
            <span key={label} className="px-3 py-1 cursor-default hover:text-white hover:bg-[#245DDA]" style={PIXEL_FONT}>
              {label}
            </span>
          ))}
        </div>
        <ConnectionStrip />
        <div
          className="relative flex flex-col flex-1 min-h-0 overflow-hidden"
          style={{
            background:
              'url(/qiv-background.png) right bottom / 600px auto no-repeat, linear-gradient(to bottom, #c9d9f1, #f6f6f6 50%, #c9d9f1)',
          }}
        >
          <div className="grid" style={{ height: 58, gridTemplateColumns: 'minmax(10px, 300px) 1fr' }} data-testid="toolbar">
            <div
              className="flex items-center overflow-hidden"
              style={{ background: 'url(/toolbar/background/1_806.png) left top no-repeat, url(/toolbar/background/2_805.png) left top repeat-x' }}
            >
              <ToolbarButtons context={context} />
            </div>
            <div
              className="flex items-center justify-end"
              style={{
                background:
                  'url(/toolbar/background/3_803.png) left top no-repeat, url(/toolbar/background/5_804.png) right top no-repeat, url(/toolbar/background/4_802.png) left top repeat-x',
              }}
            >
              <div className="flex flex-col items-end pr-2">
                <img src="/velmor-logo.png" alt="" style={{ height: '1.75rem' }} draggable={false} />
                <div
                  className="flex items-center gap-1 pl-2"
                  style={{ background: 'url(/toolbar/background/mini-2_801.png) right top no-repeat, url(/toolbar/background/mini-1_807.png) left top repeat-x' }}
                >
                  <ToolbarRoundButtons context={context} />
                </div>
              </div>
            </div>
          </div>

          <div className="flex flex-1 min-h-0" style={{ padding: '1.5rem', gap: '1rem' }}>
            <div className="flex flex-col flex-1 min-w-0" style={{ gap: '1rem' }}>
              <div className="bg-white rounded-t" style={{ border: '1px solid #31497C' }}>
                <div className="px-2 py-1" style={{ ...PIXEL_FONT, color: '#31497C', backgroundColor: '#E6ECF9' }}>
                  To: <b>{displayName}</b>
                </div>
                <MessageList
                  messages={history.messages}
                  participants={participants}
                  contact={contact}
                  displayName={displayName}
                  hasNextPage={history.hasNextPage}
                  isFetchingNextPage={history.isFetchingNextPage}
                  historyLoaded={!!conversationId && !history.isLoading}
                  fetchNextPage={history.fetchNextPage}
                  atNewest={history.atNewest}
                  hasPreviousPage={history.hasPreviousPage}
                  isFetchingPreviousPage={history.isFetchingPreviousPage}
                  fetchPreviousPage={history.fetchPreviousPage}
                  isSending={sendMessage.isPending}
                  isLoading={conversationQuery.isLoading || history.isLoading}
                  resolveError={conversationQuery.error}
                  callError={callError}
                  call={call}
                  height={sendMessage.refusal ? `calc(100vh - ${306 + SEND_REFUSAL_HEIGHT}px)` : 'calc(100vh - 306px)'}
                  onResend={sendMessage.resend}
                />
                <SendRefusal reason={sendMessage.refusal} onDismiss={sendMessage.dismissRefusal} />
              </div>
              <Composer context={context} footerLeft={footerLeft} />
            </div>
            {/* Under 470 px the column is only hidden: its media elements keep playing the call's sound. */}
            <div className="hidden min-[470px]:flex flex-col justify-between" data-testid="participant-column">
              <ParticipantPanelSlot user={contact} />
              <ParticipantPanelSlot user={currentUser} />
            </div>
          </div>

          <div className="absolute inset-0 pointer-events-none" aria-hidden="true">
            <div className="absolute left-0 top-0 bottom-0" style={{ width: 8, background: 'url(/main-left.png) left top repeat-y' }} />
            <div className="absolute right-0 top-0 bottom-0" style={{ width: 8, background: 'url(/main-right.png) right top repeat-y' }} />
            <div className="absolute left-0 right-0 bottom-0" style={{ height: 8, background: 'url(/main-bottom.png) left bottom repeat-x' }} />
            <img src="/main-corner-left.png" alt="" className="absolute left-0 bottom-0" />
            <img src="/main-corner-right.png" alt="" className="absolute right-0 bottom-0" />
          </div>
          <CentreMessageSlot message={overlay} />
          <FileNoticeSlot />
          <WinkOverlaySlot />
        </div>
      </div>
    </div>
  );
}
