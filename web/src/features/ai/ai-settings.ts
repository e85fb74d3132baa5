// The chosen model, kept in the key-value store file "ai-settings.json" (shared by all profiles).
import { load, type Store } from '@/lib/host/store';
import { DEFAULT_AI_MODEL } from '@/features/ai/ai-models';

export const AI_SETTINGS_FILE = 'ai-settings.json';
const SELECTED_MODEL_KEY = 'selectedModel';

// Opened once per window; a failed opening is tried again at the next use.
let storePromise: Promise<Store> | null = null;

function aiSettingsStore(): Promise<Store> {
  if (!storePromise) {
    storePromise = load(AI_SETTINGS_FILE, { autoSave: false }).catch((error: unknown) => {
      storePromise = null;
      throw error;
    });
  }
  return storePromise;
}

export async function loadSelectedModel(): Promise<string> {
  try {
    const store = await aiSettingsStore();
    const value = await store.get<unknown>(SELECTED_MODEL_KEY);
    return typeof value === 'string' && value !== '' ? value : DEFAULT_AI_MODEL;
  } catch (error) {
    console.error('Failed to load selected model from storage:', error);
    return DEFAULT_AI_MODEL;
  }
}

/** Stores the model id; a failure is logged and passed on. */
export async function saveSelectedModel(modelId: string): Promise<void> {
  try {
    const store = await aiSettingsStore();
    await store.set(SELECTED_MODEL_KEY, modelId);
    await store.save();
  } catch (error) {
    console.error('Failed to save selected model to storage:', error);
    throw error;
  }
}

/** Lets tests start from a window that has not opened the file yet. */
export function resetAiSettingsForTests(): void {
  storePromise = null;
}
