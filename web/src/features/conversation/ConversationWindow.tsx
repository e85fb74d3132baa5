import { useCallback, useMemo, useRef, useState } from 'react';
import { WINDOW_EVENTS } from '@/lib/constants';
import { queryClient } from '@/lib/query-client';
import { ConnectionStrip, TitleBar } from '@/lib/window';
import { useCallFlows, useIceServers, useIsInCall } from '@/features/calls';
import {
  typingNames,
  useConversationMessages,
  useInfiniteMessages,
  useParticipantsRefresh,
  useSendMessage,
  useTyping,
  prefetchRememberedHistory,
  type Message,
  type Participant,
} from '@/features/messages';
import {
  isWaitingUnread,
  lastReceivedMessage,
  lastReceivedText,
  readConversationQuery,
  type ConversationQuery,
} from '@/features/conversation/conversation-state';
import {
  CentreMessageSlot,
  FileNoticeSlot,
  ParticipantPanelSlot,
  WinkOverlaySlot,
  enqueueWink,
  shakeWindow,
  useFileTransferFeed,
  type ComposerContext,
  type ComposerMode,
} from '@/features/conversation/slots';
import { Composer } from '@/features/conversation/composer/Composer';
import {
  ConversationMenuBar,
  ConversationStatusLine,
  ConversationToolbarBand,
  PanelEdges,
} from '@/features/conversation/ConversationChrome';
import { HistoryPanel } from '@/features/conversation/HistoryPanel';
import { appWide, useHostEvent } from '@/lib/host/use-host-event';
import { useBlockState } from '@/features/conversation/use-block-state';
import { useReadMarking } from '@/features/conversation/use-read-marking';
import { useResolvedConversation } from '@/features/conversation/use-resolved-conversation';
import { useFirstFrameDrawn } from '@/features/conversation/use-first-frame';

const noParticipants: Participant[] = [];

const initialQuery: ConversationQuery = typeof window !== 'undefined' ? readConversationQuery(window.location.search) : {};
if (typeof window !== 'undefined') prefetchRememberedHistory(queryClient, initialQuery.contactUserId);

export function ConversationWindow({ query = initialQuery }: { query?: ConversationQuery }) {
  const { currentUser, conversationQuery, conversation, conversationId, historyId, others, contact, displayName } =
    useResolvedConversation(query);

  const history = useInfiniteMessages(historyId, 50);
  const sendMessage = useSendMessage(conversationId);
  const { isBlocked, onBlock } = useBlockState(conversationId, others, contact);
  const { typingUsers, setTyping } = useTyping(conversationId);
  const isInCall = useIsInCall();
  useIceServers();
  const { startCall, callError, overlay } = useCallFlows(conversationId, contact?.id);
  const [mode, setMode] = useState<ComposerMode>('type');
  const focused = useReadMarking(conversationId);
  const full = useFirstFrameDrawn();

  useHostEvent<{ conversationId?: string }>(
    conversationId ? appWide(WINDOW_EVENTS.NUDGE_RECEIVED) : null,
    (payload) => {
      if (payload?.conversationId === conversationId) shakeWindow();
    },
    WINDOW_EVENTS.NUDGE_RECEIVED,
  );

  const onInsert = useCallback((message: Message) => {
    const winkUrl = message.metadata?.winkUrl;
    if (message.messageType === 'wink' && typeof winkUrl === 'string' && winkUrl) {
      const winkType = message.metadata.winkType;
      enqueueWink({ id: message.id, url: winkUrl, type: typeof winkType === 'string' && winkType ? winkType : 'gif' });
    }
  }, []);
  useConversationMessages(historyId, onInsert);
  useFileTransferFeed(historyId);
  useParticipantsRefresh(others, conversationId);

  const waiting = isWaitingUnread(focused, currentUser?.id, history.latest);
  // The composer and the toolbar are drawn again only when what they show changes, not with every message
  // that comes in (a contact sending fast would otherwise have the whole window drawn for each).
  const typing = typingNames(typingUsers, conversation?.participants ?? []);
  const typingKey = typing.join('\n');
  const lastReceived = lastReceivedText(lastReceivedMessage(history.latest, currentUser?.id));
  const footerLeft = useMemo(
    () => <ConversationStatusLine typing={typingKey ? typingKey.split('\n') : []} lastReceived={lastReceived} />,
    [typingKey, lastReceived],
  );
  const latest = useRef({ startCall, onBlock });
  latest.current = { startCall, onBlock };
  const startCallNow = useCallback((callType: Parameters<ComposerContext['startCall']>[0]) => void latest.current.startCall(callType), []);
  const blockNow = useCallback(() => latest.current.onBlock(), []);
  const isConversationLoading = conversationQuery.isLoading;
  const isHistoryLoading = history.isLoading;
  const context: ComposerContext = useMemo(
    () => ({
      conversationId,
      isConversationLoading,
      currentUser,
      contact,
      isBlocked,
      isHistoryLoading,
      isCallActive: isInCall,
      startCall: startCallNow,
      sendMessage,
      setTyping,
      mode,
      setMode,
      onBlock: blockNow,
    }),
    [conversationId, isConversationLoading, currentUser, contact, isBlocked, isHistoryLoading, isInCall, startCallNow, sendMessage, setTyping, mode, blockNow],
  );

  const participants = conversation?.participants ?? noParticipants;
  const call = useMemo(() => ({ conversationId, currentUser }), [conversationId, currentUser]);
  const title = `${displayName} - Conversation`;

  return (
    <div className={`window flex flex-col h-screen relative ${waiting ? 'animate-blink-orange' : ''}`} data-testid="conversation-window">
      <TitleBar title={title} className={waiting ? 'animate-blink-orange-title' : undefined} />
      <div className="window-body flex flex-col flex-1 min-h-0 m-0" style={{ margin: '0 3px' }}>
        <ConversationMenuBar />
        <ConnectionStrip />
        <div
          className="relative flex flex-col flex-1 min-h-0 overflow-hidden"
          style={{
            background:
              'url(/qiv-background.png) right bottom / 600px auto no-repeat, linear-gradient(to bottom, #c9d9f1, #f6f6f6 50%, #c9d9f1)',
          }}
        >
          <ConversationToolbarBand context={context} buttons={full} />

          <div className="flex flex-1 min-h-0" style={{ padding: '1.5rem', gap: '1rem' }}>
            <div className="flex flex-col flex-1 min-w-0" style={{ gap: '1rem' }}>
              <HistoryPanel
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
                isLoading={conversationQuery.isLoading || history.isLoading}
                resolveError={conversationQuery.error}
                callError={callError}
                call={call}
                sendMessage={sendMessage}
              />
              <Composer context={context} footerLeft={footerLeft} />
            </div>
            {/* Under 470 px the column is only hidden: its media elements keep playing the call's sound. */}
            <div className="hidden min-[470px]:flex flex-col justify-between" data-testid="participant-column">
              {full && <ParticipantPanelSlot user={contact} />}
              {full && <ParticipantPanelSlot user={currentUser} />}
            </div>
          </div>

          <PanelEdges />
          {full && <CentreMessageSlot message={overlay} />}
          {full && <FileNoticeSlot />}
          {full && <WinkOverlaySlot />}
        </div>
      </div>
    </div>
  );
}
