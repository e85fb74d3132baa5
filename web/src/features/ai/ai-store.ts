import { create } from 'zustand';
import { DEFAULT_AI_MODEL } from '@/features/ai/ai-models';
import { saveSelectedModel } from '@/features/ai/ai-settings';

export interface AiChatState {
  /** The conversation shown; null means a new conversation. */
  activeConversationId: string | null;
  webSearchEnabled: boolean;
  selectedModel: string;
  setActiveConversation(id: string | null): void;
  setSelectedModel(id: string): void;
}

export const useAiChatStore = create<AiChatState>((set) => ({
  activeConversationId: null,
  webSearchEnabled: true,
  selectedModel: DEFAULT_AI_MODEL,
  setActiveConversation: (id) => set({ activeConversationId: id }),
  setSelectedModel: (id) => {
    set({ selectedModel: id });
    saveSelectedModel(id).catch((error: unknown) => console.error('Failed to persist model selection:', error));
  },
}));
