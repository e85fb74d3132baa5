import { useMemo } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { fetchAiConversations, fetchAiMessages, type AiConversation, type AiMessage } from '@/features/ai/ai-api';

export const aiChatKeys = {
  all: ['ai-chat'] as const,
  conversations: () => ['ai-chat', 'conversations'] as const,
  messages: (conversationId: string) => ['ai-chat', 'messages', conversationId] as const,
};

export function useAiConversations() {
  return useQuery({
    queryKey: aiChatKeys.conversations(),
    queryFn: fetchAiConversations,
    staleTime: 5 * 60_000,
    gcTime: 30 * 60_000,
  });
}

export function useAiMessages(conversationId: string | null | undefined) {
  return useQuery({
    queryKey: aiChatKeys.messages(conversationId ?? ''),
    queryFn: () => fetchAiMessages(conversationId as string, 50),
    enabled: !!conversationId,
    staleTime: 30_000,
    gcTime: 5 * 60_000,
  });
}

/**
 * The messages with a finished exchange in them: the server's copy of the user's message in place of the
 * local one (kept when the server sent none) and the reply after it, each once.
 */
export function withFinishedReply(
  messages: AiMessage[] | undefined,
  localId: string,
  userMessage: AiMessage | undefined,
  reply: AiMessage,
): AiMessage[] {
  const list = (messages ?? []).filter((m) => m.id !== reply.id && (!userMessage || m.id !== userMessage.id));
  const local = list.findIndex((m) => m.id === localId);
  if (userMessage) {
    if (local >= 0) list[local] = userMessage;
    else list.push(userMessage);
  }
  list.push(reply);
  return list;
}

/** Changes of the AI conversations and messages in this window's query cache. */
export function useAiChatCache() {
  const queryClient = useQueryClient();
  return useMemo(
    () => ({
      addConversation(conversation: AiConversation) {
        queryClient.setQueryData<AiConversation[]>(aiChatKeys.conversations(), (old) => [conversation, ...(old ?? [])]);
      },
      updateConversationTitle(conversationId: string, title: string) {
        queryClient.setQueryData<AiConversation[]>(aiChatKeys.conversations(), (old) =>
          old?.map((c) => (c.id === conversationId ? { ...c, title } : c)),
        );
      },
      addMessage(conversationId: string, message: AiMessage) {
        queryClient.setQueryData<AiMessage[]>(aiChatKeys.messages(conversationId), (old) => [...(old ?? []), message]);
      },
      /** Puts a finished reply into the cached messages, so that it shows before the refetch brings it. */
      addFinishedReply(conversationId: string, localId: string, userMessage: AiMessage | undefined, reply: AiMessage) {
        queryClient.setQueryData<AiMessage[]>(aiChatKeys.messages(conversationId), (old) =>
          withFinishedReply(old, localId, userMessage, reply),
        );
      },
      updateLastMessage(conversationId: string, content: string) {
        queryClient.setQueryData<AiMessage[]>(aiChatKeys.messages(conversationId), (old) => {
          if (!old || old.length === 0) return old;
          const last = old[old.length - 1] as AiMessage;
          return [...old.slice(0, -1), { ...last, content }];
        });
      },
      invalidateConversations() {
        return queryClient.invalidateQueries({ queryKey: aiChatKeys.conversations() });
      },
      invalidateMessages(conversationId: string) {
        return queryClient.invalidateQueries({ queryKey: aiChatKeys.messages(conversationId) });
      },
    }),
    [queryClient],
  );
}
