import { load } from '@/lib/host/store';
import { DEFAULT_AI_MODEL, loadSelectedModel, saveSelectedModel, useAiChatStore } from '@/features/ai';
import { resetAiSettingsForTests } from '@/features/ai/ai-settings';

const file = vi.hoisted(() => ({
  values: new Map<string, unknown>(),
  failSet: false,
  set: vi.fn(),
  save: vi.fn(),
}));

vi.mock('@/lib/host/store', () => ({
  load: vi.fn(async () => ({
    get: async (key: string) => file.values.get(key),
    set: file.set.mockImplementation(async (key: string, value: unknown) => {
      if (file.failSet) throw new Error('disk full');
      file.values.set(key, value);
    }),
    save: file.save.mockImplementation(async () => undefined),
  })),
}));
vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn(), apiDelete: vi.fn(), getAuthHeaders: vi.fn() }));
vi.mock('@/lib/backend-client', () => ({ backendClient: {} }));

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  file.values.clear();
  file.failSet = false;
  vi.clearAllMocks();
  resetAiSettingsForTests();
  useAiChatStore.setState({ activeConversationId: null, selectedModel: DEFAULT_AI_MODEL, webSearchEnabled: true });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('model choice', () => {
  it('starts with Claude 4.5 Sonnet, web search on and no conversation', () => {
    expect(useAiChatStore.getState()).toMatchObject({
      selectedModel: 'anthropic/claude-4.5-sonnet',
      webSearchEnabled: true,
      activeConversationId: null,
    });
  });

  it('a choice is kept in ai-settings.json and read back; the file is opened once per window', async () => {
    useAiChatStore.getState().setSelectedModel('x-ai/grok-4.1-fast');
    await flush();
    expect(file.set).toHaveBeenCalledWith('selectedModel', 'x-ai/grok-4.1-fast');
    expect(file.save).toHaveBeenCalled();
    expect(await loadSelectedModel()).toBe('x-ai/grok-4.1-fast');
    expect(load).toHaveBeenCalledTimes(1);
    expect(vi.mocked(load).mock.calls[0]![0]).toBe('ai-settings.json');
  });

  it.each([
    ['missing', undefined, DEFAULT_AI_MODEL],
    ['not a text', 42, DEFAULT_AI_MODEL],
    ['a model not on the menu (kept as it is)', 'meta/llama-9', 'meta/llama-9'],
  ])('a stored value %s reads as expected', async (_n, stored, expected) => {
    if (stored !== undefined) file.values.set('selectedModel', stored);
    expect(await loadSelectedModel()).toBe(expected);
  });

  it('a file that cannot be opened gives the default and is tried again next time', async () => {
    vi.mocked(load).mockRejectedValueOnce(new Error('no store'));
    expect(await loadSelectedModel()).toBe(DEFAULT_AI_MODEL);
    expect(console.error).toHaveBeenCalledWith('Failed to load selected model from storage:', expect.any(Error));
    file.values.set('selectedModel', 'openai/gpt-5-mini');
    expect(await loadSelectedModel()).toBe('openai/gpt-5-mini');
  });

  it('a failed save is logged and the choice still holds for the window', async () => {
    file.failSet = true;
    useAiChatStore.getState().setSelectedModel('google/gemini-2.5-flash');
    await flush();
    expect(useAiChatStore.getState().selectedModel).toBe('google/gemini-2.5-flash');
    expect(console.error).toHaveBeenCalledWith('Failed to save selected model to storage:', expect.any(Error));
    expect(console.error).toHaveBeenCalledWith('Failed to persist model selection:', expect.any(Error));
    await expect(saveSelectedModel('x')).rejects.toThrow('disk full');
  });
});
