export interface AiModel {
  id: string;
  label: string;
  icon: string;
}

/** The selectable models, in menu order. */
export const AI_MODELS: readonly AiModel[] = [
  { id: 'openai/gpt-5-mini', label: 'GPT-5 Mini', icon: '/chatgpt.png' },
  { id: 'google/gemini-2.5-flash', label: 'Gemini 2.5 Flash', icon: '/google.png' },
  { id: 'anthropic/claude-4.5-sonnet', label: 'Claude 4.5 Sonnet', icon: '/claude.png' },
  { id: 'x-ai/grok-4.1-fast', label: 'Grok 4.1 Fast', icon: '/xai.png' },
];

export const DEFAULT_AI_MODEL = 'anthropic/claude-4.5-sonnet';

export function findAiModel(id: string): AiModel | undefined {
  return AI_MODELS.find((model) => model.id === id);
}
