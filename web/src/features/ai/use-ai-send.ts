import { useCallback, useEffect, useRef, useState } from 'react';
import { streamAiMessage, type AiMessage } from '@/features/ai/ai-api';
import { useAiChatCache } from '@/features/ai/ai-hooks';
import { useAiChatStore } from '@/features/ai/ai-store';

/** A reply that ended in an error: what had arrived of it, and why it stopped. */
export interface FailedReply {
  /** The conversation it was sent in (null: a new conversation that never began). */
  conversationId: string | null;
  text: string;
  error: string;
}

/**
 * The sending state of the panel: idle, or sending from the send until the reply completes or fails.
 * `replyConversationId` is the conversation the reply under way belongs to (null: a new conversation whose
 * "conversation" block has not come yet); the streamed text and "AI is thinking..." show only there.
 */
export function useAiSend() {
  const cache = useAiChatCache();
  const [sending, setSending] = useState(false);
  const [streamedText, setStreamedText] = useState('');
  const [replyConversationId, setReplyConversationId] = useState<string | null>(null);
  const [failure, setFailure] = useState<FailedReply | null>(null);
  const sendingRef = useRef(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const send = useCallback(
    (input: string): boolean => {
      const text = input.trim();
      if (text === '' || sendingRef.current) return false;
      sendingRef.current = true;
      setSending(true);
      setStreamedText('');
      setFailure(null);

      const { activeConversationId, webSearchEnabled, selectedModel, setActiveConversation } =
        useAiChatStore.getState();
      const local: AiMessage = {
        id: `temp-user-${Date.now()}`,
        role: 'user',
        content: text,
        timestamp: new Date().toISOString(),
      };
      let conversationId = activeConversationId;
      setReplyConversationId(conversationId);
      if (conversationId) cache.addMessage(conversationId, local);
      let partial = '';

      const finish = () => {
        sendingRef.current = false;
        if (!mounted.current) return;
        setSending(false);
        setStreamedText('');
      };

      void streamAiMessage(
        { conversationId: conversationId ?? undefined, content: text, webSearchEnabled, model: selectedModel },
        {
          onConversation: (conversation) => {
            conversationId = conversation.id;
            if (mounted.current) setReplyConversationId(conversation.id);
            cache.addConversation(conversation);
            // The new conversation becomes the one shown, unless the user has gone to another one meanwhile.
            if (useAiChatStore.getState().activeConversationId === activeConversationId) {
              setActiveConversation(conversation.id);
            }
            cache.addMessage(conversation.id, local);
          },
          onChunk: (chunk) => {
            partial += chunk;
            if (mounted.current) setStreamedText(partial);
          },
          onComplete: (result) => {
            finish();
            const id = conversationId ?? result.conversationId;
            if (id) {
              if (result.message) cache.addFinishedReply(id, local.id, result.userMessage, result.message);
              void cache.invalidateMessages(id);
              if (result.title) cache.updateConversationTitle(id, result.title);
            }
          },
          onError: (error) => {
            finish();
            console.error('AI message error:', error);
            // What had arrived stays on screen with the reason, until the next message is sent.
            if (mounted.current) setFailure({ conversationId, text: partial, error });
            if (conversationId) void cache.invalidateMessages(conversationId);
          },
        },
      );
      return true;
    },
    [cache],
  );

  return { sending, streamedText, replyConversationId, failure, send };
}
