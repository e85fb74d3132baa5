export { AiChatPanel } from '@/features/ai/AiChatPanel';
export { AiMessageBubble } from '@/features/ai/AiMessageBubble';
export { AI_MODELS, DEFAULT_AI_MODEL, findAiModel } from '@/features/ai/ai-models';
export type { AiModel } from '@/features/ai/ai-models';
export { useAiChatStore } from '@/features/ai/ai-store';
export { loadSelectedModel, saveSelectedModel } from '@/features/ai/ai-settings';
export {
  fetchAiConversations,
  fetchAiMessages,
  deleteAiConversation,
  streamAiMessage,
} from '@/features/ai/ai-api';
export type { AiConversation, AiMessage, AiSource, AiStreamCallbacks, AiStreamRequest } from '@/features/ai/ai-api';
export { aiChatKeys, useAiChatCache, useAiConversations, useAiMessages } from '@/features/ai/ai-hooks';
