import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { AiChatPanel, aiChatKeys, DEFAULT_AI_MODEL, useAiChatStore, type AiStreamCallbacks } from '@/features/ai';
import { deleteAiConversation, fetchAiConversations, fetchAiMessages, streamAiMessage } from '@/features/ai/ai-api';

vi.mock('@/features/ai/ai-api', () => ({
  fetchAiConversations: vi.fn(),
  fetchAiMessages: vi.fn(),
  deleteAiConversation: vi.fn(),
  streamAiMessage: vi.fn(),
}));
vi.mock('@/features/ai/ai-settings', () => ({
  loadSelectedModel: vi.fn(async () => stored.model),
  saveSelectedModel: vi.fn(async () => undefined),
}));
vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn(), apiDelete: vi.fn(), getAuthHeaders: vi.fn() }));
vi.mock('@/lib/backend-client', () => ({ backendClient: { auth: {} } }));

// Rendering whole windows in jsdom is slow on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

const stored = vi.hoisted(() => ({ model: 'anthropic/claude-4.5-sonnet' }));
let callbacks: AiStreamCallbacks = {};

function setup() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const view = render(
    <QueryClientProvider client={client}>
      <AiChatPanel />
    </QueryClientProvider>,
  );
  return { client, ...view };
}

const input = () => screen.getByPlaceholderText('Type your message...');
/** Types the text into the input and presses Enter. */
function sendText(text: string) {
  fireEvent.change(input(), { target: { value: text } });
  fireEvent.keyDown(input(), { key: 'Enter' });
}

beforeEach(() => {
  vi.clearAllMocks();
  stored.model = DEFAULT_AI_MODEL;
  useAiChatStore.setState({ activeConversationId: null, selectedModel: DEFAULT_AI_MODEL, webSearchEnabled: true });
  vi.mocked(fetchAiConversations).mockResolvedValue([{ id: 'c1', title: 'Old chat' }]);
  vi.mocked(fetchAiMessages).mockResolvedValue([]);
  vi.mocked(streamAiMessage).mockImplementation(async (_req, cb) => {
    callbacks = cb ?? {};
  });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('AiChatPanel', () => {
  it('a first message: nothing cached until the conversation block, streamed text, then completion', async () => {
    const { client } = setup();
    expect(screen.getByText('Type a message to start a new conversation')).toBeInTheDocument();
    sendText('   ');
    expect(streamAiMessage).not.toHaveBeenCalled();
    fireEvent.keyDown(input(), { key: 'Enter', shiftKey: true });
    expect(streamAiMessage).not.toHaveBeenCalled();

    sendText('  Hello there  ');
    expect(streamAiMessage).toHaveBeenCalledTimes(1);
    expect(vi.mocked(streamAiMessage).mock.calls[0]![0]).toEqual({
      conversationId: undefined,
      content: 'Hello there',
      webSearchEnabled: true,
      model: DEFAULT_AI_MODEL,
    });
    expect(input()).toHaveValue('');
    expect(input()).toBeDisabled();
    expect(screen.getByText('AI is thinking...')).toBeInTheDocument();
    expect(client.getQueryData(aiChatKeys.messages('c2'))).toBeUndefined();

    act(() => callbacks.onConversation!({ id: 'c2', title: 'Hello there' }));
    expect(useAiChatStore.getState().activeConversationId).toBe('c2');
    expect(client.getQueryData(aiChatKeys.messages('c2'))).toEqual([
      expect.objectContaining({ role: 'user', content: 'Hello there', id: expect.stringMatching(/^temp-user-\d+$/) }),
    ]);
    expect(client.getQueryData<{ id: string }[]>(aiChatKeys.conversations())?.[0]?.id).toBe('c2');

    act(() => callbacks.onChunk!('Hi, '));
    act(() => callbacks.onChunk!('Al'));
    expect(screen.getByText('Hi, Al')).toBeInTheDocument();
    expect(screen.queryByText('AI is thinking...')).toBeNull();

    const invalidate = vi.spyOn(client, 'invalidateQueries');
    act(() => callbacks.onComplete!({ conversationId: 'c2', title: 'Greetings' }));
    expect(input()).not.toBeDisabled();
    expect(screen.queryByText('Hi, Al')).toBeNull();
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ['ai-chat', 'messages', 'c2'] });
    expect(screen.getByTestId('ai-title')).toHaveTextContent('Greetings');
  });

  it('a second send is refused while a reply streams', async () => {
    setup();
    sendText('one');
    expect(screen.getByRole('button', { name: 'Send' })).toBeDisabled();
    sendText('two');
    expect(streamAiMessage).toHaveBeenCalledTimes(1);
  });

  it('a reply that fails keeps what had arrived with the reason, and refetches the messages', async () => {
    useAiChatStore.setState({ activeConversationId: 'c1' });
    const { client } = setup();
    await screen.findByText('Start the conversation!');
    sendText('Tell me');
    expect(client.getQueryData<unknown[]>(aiChatKeys.messages('c1'))).toHaveLength(1);
    const invalidate = vi.spyOn(client, 'invalidateQueries');
    act(() => callbacks.onChunk!('Once upon'));
    act(() => callbacks.onError!('The connection was lost before the reply was complete'));
    expect(screen.getByText('Once upon')).toBeInTheDocument();
    expect(screen.getByRole('alert')).toHaveTextContent('The connection was lost before the reply was complete');
    expect(input()).not.toBeDisabled();
    expect(console.error).toHaveBeenCalledWith('AI message error:', 'The connection was lost before the reply was complete');
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ['ai-chat', 'messages', 'c1'] });
  });

  it('a reply shows only under its own conversation, and the finished reply is in the cache before the refetch', async () => {
    useAiChatStore.setState({ activeConversationId: 'c1' });
    const { client } = setup();
    await screen.findByText('Start the conversation!');
    sendText('Tell me');
    act(() => callbacks.onChunk!('Once upon'));
    expect(screen.getByText('Once upon')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'New conversation' }));
    expect(screen.queryByText('Once upon')).toBeNull();
    expect(screen.getByText('Type a message to start a new conversation')).toBeInTheDocument();
    act(() => useAiChatStore.getState().setActiveConversation('c1'));
    expect(await screen.findByText('Once upon')).toBeInTheDocument();

    let answer!: (messages: never[]) => void;
    vi.mocked(fetchAiMessages).mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    const reply = { id: 'a1', role: 'assistant', content: 'Once upon a time' };
    const userMessage = { id: 'u1', role: 'user', content: 'Tell me' };
    act(() => callbacks.onComplete!({ conversationId: 'c1', message: reply, userMessage }));
    expect(client.getQueryData(aiChatKeys.messages('c1'))).toEqual([userMessage, reply]);
    expect(screen.getByText('Once upon a time')).toBeInTheDocument();
    await act(async () => answer([]));
  });

  it('a new conversation that begins while the user is in another one does not take the view', async () => {
    setup();
    sendText('Hello');
    expect(screen.getByText('AI is thinking...')).toBeInTheDocument();
    act(() => useAiChatStore.getState().setActiveConversation('c1'));
    await screen.findByText('Start the conversation!');
    expect(screen.queryByText('AI is thinking...')).toBeNull();
    act(() => callbacks.onConversation!({ id: 'c2', title: 'Hello' }));
    act(() => callbacks.onChunk!('Hi there'));
    expect(useAiChatStore.getState().activeConversationId).toBe('c1');
    expect(screen.queryByText('Hi there')).toBeNull();
    act(() => useAiChatStore.getState().setActiveConversation('c2'));
    expect(await screen.findByText('Hi there')).toBeInTheDocument();
  });

  it('deleting the active conversation goes back to a new conversation; a failed delete is only logged', async () => {
    useAiChatStore.setState({ activeConversationId: 'c1' });
    vi.mocked(deleteAiConversation).mockRejectedValueOnce(new Error('nope')).mockResolvedValueOnce(undefined);
    setup();
    fireEvent.click(screen.getByRole('button', { name: 'Open conversations' }));
    const row = await screen.findByTitle('Old chat');
    fireEvent.click(screen.getAllByRole('button', { name: 'Delete' })[0]!);
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to delete conversation:', expect.any(Error)));
    expect(useAiChatStore.getState().activeConversationId).toBe('c1');
    vi.mocked(fetchAiConversations).mockResolvedValue([]);
    fireEvent.click(screen.getAllByRole('button', { name: 'Delete' })[0]!);
    await waitFor(() => expect(useAiChatStore.getState().activeConversationId).toBeNull());
    expect(row).toBeDefined();
    expect(screen.getByText('Type a message to start a new conversation')).toBeInTheDocument();
    expect(await screen.findByText('No conversations yet')).toBeInTheDocument();
  });

  it('applies the stored model when it opens; an unknown id shows "Model" and is sent unchanged', async () => {
    stored.model = 'meta/llama-9';
    setup();
    await waitFor(() => expect(useAiChatStore.getState().selectedModel).toBe('meta/llama-9'));
    expect(screen.getByTitle('Select model')).toHaveTextContent('Model');
    sendText('hey');
    expect(vi.mocked(streamAiMessage).mock.calls[0]![0].model).toBe('meta/llama-9');
  });

  it('the model menu lists the four models and a choice closes it', async () => {
    setup();
    fireEvent.click(screen.getByTitle('Select model'));
    expect(screen.getAllByRole('menuitemradio').map((r) => r.textContent)).toEqual([
      'GPT-5 Mini',
      'Gemini 2.5 Flash',
      'Claude 4.5 Sonnet',
      'Grok 4.1 Fast',
    ]);
    fireEvent.click(screen.getByRole('menuitemradio', { name: 'GPT-5 Mini' }));
    expect(useAiChatStore.getState().selectedModel).toBe('openai/gpt-5-mini');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(screen.getByTitle('Select model')).toHaveTextContent('GPT-5 Mini');
  });

  it('a source that is not a web address is not made a link', async () => {
    useAiChatStore.setState({ activeConversationId: 'c1' });
    vi.mocked(fetchAiMessages).mockResolvedValue([
      {
        id: 'm1',
        role: 'assistant',
        content: 'See these',
        metadata: { sources: [{ url: 'https://example.org/a', title: 'Good' }, { url: 'javascript:alert(1)', title: 'Bad' }] },
      },
    ]);
    setup();
    expect(await screen.findByText('Sources:')).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'Good' })).toHaveAttribute('rel', 'noopener noreferrer');
    expect(screen.queryByRole('link', { name: 'Bad' })).toBeNull();
    expect(screen.getByText('Bad')).toBeInTheDocument();
  });
});
