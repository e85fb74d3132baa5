import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useOutsidePress } from '@/lib/window';
import { deleteAiConversation } from '@/features/ai/ai-api';
import { useAiChatCache, useAiConversations, useAiMessages } from '@/features/ai/ai-hooks';
import { AI_MODELS, findAiModel } from '@/features/ai/ai-models';
import { loadSelectedModel } from '@/features/ai/ai-settings';
import { useAiChatStore } from '@/features/ai/ai-store';
import { AiMessageBubble } from '@/features/ai/AiMessageBubble';
import { useAiSend } from '@/features/ai/use-ai-send';

const BLUE = '#31497C';
const PLAIN_BUTTON = { background: 'transparent', border: 0, boxShadow: 'none', minWidth: 0, minHeight: 0, padding: 0 } as const;

function ConversationDrawer({ open, onClose }: { open: boolean; onClose(): void }) {
  const { data: conversations, isLoading } = useAiConversations();
  const activeId = useAiChatStore((s) => s.activeConversationId);
  const setActive = useAiChatStore((s) => s.setActiveConversation);
  const cache = useAiChatCache();

  const remove = async (id: string) => {
    try {
      await deleteAiConversation(id);
      await cache.invalidateConversations();
      if (useAiChatStore.getState().activeConversationId === id) setActive(null);
    } catch (error) {
      console.error('Failed to delete conversation:', error);
    }
  };

  const list = conversations ?? [];
  return (
    <>
      {open && (
        <div data-testid="drawer-veil" className="absolute inset-0 z-20" style={{ background: 'rgba(0, 0, 0, 0.2)' }} onClick={onClose} />
      )}
      <div
        role="dialog"
        aria-label="Conversations"
        aria-hidden={!open}
        className="absolute top-0 bottom-0 left-0 z-30 flex flex-col bg-white"
        style={{
          width: '14rem',
          transform: open ? 'translateX(0)' : 'translateX(-100%)',
          // Hidden only once it has slid out.
          transition: open ? 'transform 200ms ease' : 'transform 200ms ease, visibility 0s linear 200ms',
          visibility: open ? 'visible' : 'hidden',
          borderRight: `1px solid ${BLUE}`,
        }}
      >
        <div className="flex items-center justify-between px-2 py-1" style={{ background: '#E6ECF9', borderBottom: `1px solid ${BLUE}` }}>
          <span className="font-bold" style={{ color: BLUE }}>
            Conversations
          </span>
          <button type="button" aria-label="Close conversations" style={PLAIN_BUTTON} onClick={onClose}>
            ✕
          </button>
        </div>
        <div className="flex-1 overflow-y-auto">
          {isLoading ? (
            <div className="p-2 text-gray-500">Loading...</div>
          ) : list.length === 0 ? (
            <div className="p-2 text-gray-500">No conversations yet</div>
          ) : (
            list.map((conversation) => {
              const active = conversation.id === activeId;
              return (
                <div
                  key={conversation.id}
                  role="button"
                  tabIndex={0}
                  data-active={active || undefined}
                  className="group flex items-center gap-1 px-2 py-1 cursor-pointer hover:bg-qiv-light-blue"
                  style={active ? { background: BLUE, color: '#fff' } : undefined}
                  onClick={() => {
                    setActive(conversation.id);
                    onClose();
                  }}
                >
                  <span className="flex-1 truncate" title={conversation.title}>
                    {conversation.title}
                  </span>
                  <button
                    type="button"
                    title="Delete"
                    aria-label="Delete"
                    className="invisible group-hover:visible shrink-0"
                    style={PLAIN_BUTTON}
                    onClick={(event) => {
                      event.stopPropagation();
                      void remove(conversation.id);
                    }}
                  >
                    <img src="/trash.png" alt="" className="w-4 h-4" />
                  </button>
                </div>
              );
            })
          )}
        </div>
      </div>
    </>
  );
}

function ModelMenu({ onClose }: { onClose(): void }) {
  const selected = useAiChatStore((s) => s.selectedModel);
  const setSelected = useAiChatStore((s) => s.setSelectedModel);
  return (
    <div
      role="menu"
      className="absolute right-0 top-full z-40 py-0.5 bg-white"
      style={{ width: 'max-content', borderStyle: 'solid', borderWidth: 1, borderColor: '#DFDFDF #404040 #404040 #DFDFDF' }}
    >
      {AI_MODELS.map((model) => {
        const chosen = model.id === selected;
        return (
          <div
            key={model.id}
            role="menuitemradio"
            aria-checked={chosen}
            className="flex items-center gap-2 px-2 py-1 whitespace-nowrap cursor-default"
            style={chosen ? { background: BLUE, color: '#fff' } : undefined}
            onClick={() => {
              setSelected(model.id);
              onClose();
            }}
          >
            <img src={model.icon} alt="" className="w-4 h-4" />
            {model.label}
          </div>
        );
      })}
    </div>
  );
}

function EmptyArea({ text }: { text: string }) {
  return (
    <div
      className="relative flex flex-1 items-center justify-center h-full"
      style={{ background: 'linear-gradient(#c9d9f1, #f6f6f6 50%, #c9d9f1)' }}
    >
      <img src="/background-logo.png" alt="" className="absolute w-48 bottom-4 right-4 pointer-events-none" style={{ opacity: 0.15 }} />
      <span className="relative text-gray-600">{text}</span>
    </div>
  );
}

/** The AI tab of the main window. */
export function AiChatPanel() {
  const activeId = useAiChatStore((s) => s.activeConversationId);
  const selectedModel = useAiChatStore((s) => s.selectedModel);
  const setActive = useAiChatStore((s) => s.setActiveConversation);
  const { data: conversations } = useAiConversations();
  const messagesQuery = useAiMessages(activeId);
  const { sending, streamedText, replyConversationId, failure: lastFailure, send } = useAiSend();
  const [input, setInput] = useState('');
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const modelButtonRef = useRef<HTMLDivElement>(null);
  const menuRefs = useMemo(() => [modelButtonRef], []);
  const scrollRef = useRef<HTMLDivElement>(null);

  useOutsidePress(menuOpen, menuRefs, useCallback(() => setMenuOpen(false), []), 'any');

  // The stored model applies when the panel opens, unless the user has chosen one in the meantime.
  useEffect(() => {
    const before = useAiChatStore.getState().selectedModel;
    let live = true;
    void loadSelectedModel().then((model) => {
      if (live && useAiChatStore.getState().selectedModel === before) useAiChatStore.getState().setSelectedModel(model);
    });
    return () => {
      live = false;
    };
  }, []);

  // One list while it is the same, so the scroll below follows changes, not renders.
  const messages = useMemo(() => (activeId ? (messagesQuery.data ?? []) : []), [activeId, messagesQuery.data]);
  // A failed reply shows with the conversation it was sent in.
  const failure = lastFailure && lastFailure.conversationId === activeId ? lastFailure : null;
  // So does the reply under way: another conversation, or a new one, never shows it.
  const replyShown = sending && replyConversationId === activeId;

  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      const el = scrollRef.current;
      if (el) el.scrollTop = el.scrollHeight;
    });
    return () => cancelAnimationFrame(frame);
  }, [messages, streamedText, failure]);

  const title = (activeId && conversations?.find((c) => c.id === activeId)?.title) || 'AI Chat';
  const model = findAiModel(selectedModel);
  const canSend = input.trim() !== '' && !sending;

  const submit = () => {
    if (send(input)) setInput('');
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      submit();
    }
  };

  let area;
  if (activeId && messagesQuery.isLoading) {
    area = <div className="p-2 text-gray-500">Loading messages...</div>;
  } else if (messages.length === 0 && !replyShown && !failure) {
    area = <EmptyArea text={activeId ? 'Start the conversation!' : 'Type a message to start a new conversation'} />;
  } else {
    area = (
      <div className="flex flex-col gap-2 p-2">
        {messages.map((message) => (
          <AiMessageBubble key={message.id} message={message} />
        ))}
        {replyShown &&
          (streamedText ? (
            <AiMessageBubble message={{ role: 'assistant', content: streamedText }} />
          ) : (
            <div className="italic text-gray-500">AI is thinking...</div>
          ))}
        {failure && (
          <>
            {failure.text && <AiMessageBubble message={{ role: 'assistant', content: failure.text }} />}
            <div role="alert" className="px-2 py-1 text-xs" style={{ background: '#fee', border: '1px solid #c00', color: '#800' }}>
              {failure.error}
            </div>
          </>
        )}
      </div>
    );
  }

  return (
    <div className="relative flex flex-col min-h-0 overflow-hidden" style={{ height: 'calc(100vh - 173.5px)' }} data-testid="ai-chat-panel">
      <div className="flex items-center gap-2 px-2 py-1 shrink-0" style={{ background: '#E6ECF9', borderBottom: `1px solid ${BLUE}` }}>
        <button type="button" title="Open conversations" aria-label="Open conversations" style={PLAIN_BUTTON} onClick={() => setDrawerOpen(true)}>
          ☰
        </button>
        <span className="flex-1 truncate font-bold" style={{ color: BLUE }} data-testid="ai-title">
          {title}
        </span>
        <div ref={modelButtonRef} className="relative">
          <button
            type="button"
            title="Select model"
            className="flex items-center gap-1"
            style={{ ...PLAIN_BUTTON, padding: '0 2px' }}
            onClick={() => setMenuOpen((open) => !open)}
          >
            {model && <img src={model.icon} alt="" className="w-4 h-4" />}
            <span>{model ? model.label : 'Model'}</span>
            <span aria-hidden style={{ fontSize: 8 }}>
              ▼
            </span>
          </button>
          {menuOpen && <ModelMenu onClose={() => setMenuOpen(false)} />}
        </div>
        <button
          type="button"
          title="New conversation"
          aria-label="New conversation"
          style={PLAIN_BUTTON}
          onClick={() => {
            setActive(null);
            setDrawerOpen(false);
          }}
        >
          <img src="/chat-plus.png" alt="" className="w-5 h-5" />
        </button>
      </div>
      <div ref={scrollRef} className="flex flex-col flex-1 min-h-0 overflow-y-auto" data-testid="ai-messages">
        {area}
      </div>
      <div className="flex items-end gap-1 p-1 shrink-0" style={{ borderTop: `1px solid ${BLUE}` }}>
        <textarea
          className="flex-1 resize-none"
          rows={2}
          placeholder="Type your message..."
          value={input}
          disabled={sending}
          onChange={(event) => setInput(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <button type="button" disabled={!canSend} onClick={submit} style={{ opacity: canSend ? 1 : 0.5 }}>
          Send
        </button>
      </div>
      <ConversationDrawer open={drawerOpen} onClose={() => setDrawerOpen(false)} />
    </div>
  );
}
