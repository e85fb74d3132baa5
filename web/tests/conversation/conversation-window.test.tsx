import { act, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { apiGet, apiPost, apiPut } from '@/lib/api-client';
import { authKeys } from '@/lib/auth-hooks';
import { ConversationWindow, blockDialogUrl, useBlockDialog } from '@/features/conversation';

vi.setConfig({ testTimeout: 30_000 });

type Listener = (event: { event: string; id: number; payload: unknown }) => void;
const bus = vi.hoisted(() => ({ listeners: new Map<string, Set<Listener>>(), label: 'chat-u2' }));
const windows = vi.hoisted(() => ({ created: [] as Array<{ label: string; url: string; options: unknown; fire: (ok: boolean) => void }> }));

function dispatch(event: string, payload?: unknown) {
  for (const listener of [...(bus.listeners.get(event) ?? [])]) listener({ event, id: 0, payload });
}

vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn(), apiPost: vi.fn(), apiPut: vi.fn() }));
vi.mock('@/lib/backend-client', () => {
  // Every channel joins at once.
  const channel = {
    on: vi.fn(() => channel),
    subscribe: vi.fn((status?: (s: string) => void) => {
      if (status) queueMicrotask(() => status('SUBSCRIBED'));
      return channel;
    }),
    track: vi.fn(),
    presenceState: () => ({}),
  };
  return { backendClient: { channel: vi.fn(() => channel), removeChannel: vi.fn(async () => 'ok') } };
});
vi.mock('@/lib/host/core', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/lib/host/core')>()),
  invoke: vi.fn(async () => null),
}));
vi.mock('@/lib/host/event', () => ({
  listen: vi.fn(async (event: string, handler: Listener) => {
    const set = bus.listeners.get(event) ?? new Set<Listener>();
    set.add(handler);
    bus.listeners.set(event, set);
    return () => set.delete(handler);
  }),
  emit: vi.fn(async (event: string, payload?: unknown) => dispatch(event, payload)),
}));
vi.mock('@/lib/host/window', () => ({
  getCurrentWindow: () => ({ label: bus.label, minimize: vi.fn(), close: vi.fn(), isMaximized: vi.fn(), startDragging: vi.fn() }),
  Window: { getByLabel: vi.fn(async () => null) },
}));
vi.mock('@/lib/host/webview-window', () => ({
  WebviewWindow: vi.fn(function (label: string, options: { url: string }) {
    const handlers: Record<string, Array<(n: unknown) => void>> = {};
    windows.created.push({
      label,
      url: options.url,
      options,
      fire: (ok) => (handlers[ok ? 'created' : 'error'] ?? []).forEach((h) => h({ payload: ok ? null : 'label in use' })),
    });
    return {
      label,
      once: (event: string, handler: (n: unknown) => void) => {
        (handlers[event] ??= []).push(handler);
        return Promise.resolve(() => undefined);
      },
    };
  }),
}));

const me = { id: 'me', email: 'me@x', username: 'me', displayName: 'Me' };
const bob = { id: 'u2', username: 'bob', displayName: 'Bob', presenceStatus: 'busy', contactId: 'rel-1' };

function setup() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  client.setQueryData(authKeys.currentUser, me);
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  return { client, wrapper };
}

beforeEach(() => {
  vi.clearAllMocks();
  localStorage.clear();
  bus.listeners.clear();
  bus.label = 'chat-u2';
  windows.created.length = 0;
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.mocked(apiPost).mockImplementation(async (path: string) => {
    if (path === '/api/conversations') return { success: true, data: { conversation: { id: 'c1', type: 'one_on_one', participants: [me, bob] } } };
    return { success: false, error: 'unexpected' };
  });
  vi.mocked(apiGet).mockImplementation(async (path: string) => {
    if (path.startsWith('/api/conversations/c1/messages')) {
      return {
        success: true,
        data: { messages: [{ id: 'm1', conversationId: 'c1', senderId: 'u2', content: 'hey', messageType: 'text', metadata: {}, createdAt: new Date(2026, 11, 16, 9, 5).toISOString(), readAt: null }] },
      };
    }
    if (path === '/api/contacts?status=blocked') return { success: true, data: { contacts: [] } };
    return { success: false, error: 'unexpected' };
  });
  vi.mocked(apiPut).mockResolvedValue({ success: true, data: { markedCount: 0 } });
});
afterEach(() => vi.restoreAllMocks());

describe('ConversationWindow', () => {
  it('without a contact id sends no conversation request and shows no history or error', async () => {
    const { wrapper } = setup();
    render(<ConversationWindow query={{}} />, { wrapper });
    await act(async () => undefined);
    expect(apiPost).not.toHaveBeenCalled();
    expect(screen.queryByText('Loading...')).toBeNull();
    expect(screen.queryByText('An error occurred')).toBeNull();
    expect(screen.queryAllByTestId('message-item')).toHaveLength(0);
  });

  it('resolves the conversation, shows it, marks it read, and blinks while unfocused with unread messages', async () => {
    const { wrapper } = setup();
    const { container } = render(<ConversationWindow query={{ contactUserId: 'u2' }} />, { wrapper });
    await screen.findByText('hey');
    expect(apiPost).toHaveBeenCalledWith('/api/conversations', { type: 'one_on_one', participantIds: ['u2'] });
    expect(screen.getByText('Bob - Conversation')).toBeInTheDocument();
    expect(screen.getByText('Bob', { selector: 'b' })).toBeInTheDocument();
    expect(screen.getByTestId('presence-banner')).toHaveTextContent('status is set to busy');
    expect(screen.getByText('Last message received at 9:05 AM on 12/16/2026.')).toBeInTheDocument();
    await waitFor(() => expect(apiPut).toHaveBeenCalledTimes(1));
    expect(apiPut).toHaveBeenCalledWith('/api/conversations/c1/read', {});

    const frame = () => container.querySelector('[data-testid="conversation-window"]')!;
    expect(frame()).not.toHaveClass('animate-blink-orange');
    act(() => window.dispatchEvent(new Event('blur')));
    expect(frame()).toHaveClass('animate-blink-orange');
    expect(container.querySelector('.title-bar')).toHaveClass('animate-blink-orange-title');
    act(() => window.dispatchEvent(new Event('focus')));
    expect(frame()).not.toHaveClass('animate-blink-orange');
    await waitFor(() => expect(apiPut).toHaveBeenCalledTimes(2));
  });

  it('uses the given contact name; reads the blocked list again on BLOCK_UPDATED for its contact only', async () => {
    const { wrapper } = setup();
    render(<ConversationWindow query={{ contactUserId: 'u2', contactName: 'Bobby & Co #1' }} />, { wrapper });
    await screen.findByText('hey');
    expect(screen.getByText('Bobby & Co #1 - Conversation')).toBeInTheDocument();
    const blockedReads = () => vi.mocked(apiGet).mock.calls.filter(([p]) => p === '/api/contacts?status=blocked').length;
    await waitFor(() => expect(blockedReads()).toBe(1));
    await waitFor(() => expect(bus.listeners.get('BLOCK_UPDATED')?.size).toBe(1));
    act(() => dispatch('BLOCK_UPDATED', { userId: 'u9' }));
    act(() => dispatch('BLOCK_UPDATED', { userId: 'u2' }));
    await waitFor(() => expect(blockedReads()).toBe(2));
  });

  it('a burst of BLOCK_UPDATED reports reads the blocked list once more, and no read is thrown away for it', async () => {
    const { client, wrapper } = setup();
    render(<ConversationWindow query={{ contactUserId: 'u2' }} />, { wrapper });
    await screen.findByText('hey');
    const blockedReads = () => vi.mocked(apiGet).mock.calls.filter(([p]) => p === '/api/contacts?status=blocked').length;
    await waitFor(() => expect(blockedReads()).toBe(1));
    await waitFor(() => expect(bus.listeners.get('BLOCK_UPDATED')?.size).toBe(1));
    await waitFor(() => expect(client.isFetching({ queryKey: ['contacts', 'blocked'] })).toBe(0));
    act(() => {
      for (let i = 0; i < 3; i += 1) dispatch('BLOCK_UPDATED', { userId: 'u2' });
    });
    await waitFor(() => expect(blockedReads()).toBeGreaterThanOrEqual(2));
    await waitFor(() => expect(client.isFetching({ queryKey: ['contacts', 'blocked'] })).toBe(0));
    expect(blockedReads()).toBe(2);
  });
});

describe('start-up', () => {
  const historyReads = () => vi.mocked(apiGet).mock.calls.filter(([p]) => p.startsWith('/api/conversations/c1/messages')).length;
  // The look-up answers only when released.
  function holdLookup() {
    let release: () => void = () => undefined;
    const answered = vi.mocked(apiPost).getMockImplementation()!;
    vi.mocked(apiPost).mockImplementation(
      (path: string, body?: unknown) => new Promise((resolve) => (release = () => resolve(answered(path, body)))),
    );
    return () => act(() => release());
  }

  it.each([
    // The history is read again once its feed has joined, after it was first read.
    ['by this user: its history is read beside the look-up', 'me', 1, 2],
    ['by another account on this profile: the history waits for the look-up', 'someone-else', 0, 2],
  ])('a contact whose conversation this profile resolved before %s', async (_case, owner, readsBeforeLookup, reads) => {
    localStorage.setItem('velmor.conversations', JSON.stringify({ u2: { c: 'c1', u: owner } }));
    const release = holdLookup();
    const { wrapper } = setup();
    render(<ConversationWindow query={{ contactUserId: 'u2' }} />, { wrapper });
    await waitFor(() => expect(apiPost).toHaveBeenCalledWith('/api/conversations', expect.anything()));
    if (readsBeforeLookup) {
      await waitFor(() => expect(historyReads()).toBe(readsBeforeLookup));
      expect(await screen.findByText('hey')).toBeInTheDocument();
    } else {
      // Nothing can read it before the look-up answers.
      expect(historyReads()).toBe(0);
    }
    await release();
    await screen.findByText('hey');
    await waitFor(() => expect(apiPut).toHaveBeenCalledWith('/api/conversations/c1/read', {}));
    await waitFor(() => expect(historyReads()).toBe(reads));
  });

  it('remembers the conversation it resolved for the next window of the contact', async () => {
    const { wrapper } = setup();
    render(<ConversationWindow query={{ contactUserId: 'u2' }} />, { wrapper });
    await screen.findByText('hey');
    await waitFor(() => expect(JSON.parse(localStorage.getItem('velmor.conversations') ?? '{}')).toEqual({ u2: { c: 'c1', u: 'me' } }));
  });
});

describe('sending from the window', () => {
  it('a refused message stays marked in the list, the server text shows above the composer, and Send again sends it', async () => {
    const replies = [
      { success: false, error: 'Too many messages, try again later', status: 429 },
      { success: true, data: { message: { id: 'm2', conversationId: 'c1', senderId: 'me', content: 'hello', messageType: 'text', metadata: {}, createdAt: new Date().toISOString(), readAt: null } } },
    ];
    const conversationReply = vi.mocked(apiPost).getMockImplementation()!;
    vi.mocked(apiPost).mockImplementation(async (path: string, body?: unknown) =>
      path === '/api/messages' ? (replies.shift() as never) : conversationReply(path, body),
    );
    const { wrapper } = setup();
    render(<ConversationWindow query={{ contactUserId: 'u2' }} />, { wrapper });
    await screen.findByText('hey');
    const box = screen.getByRole('textbox', { name: 'Message' });
    fireEvent.change(box, { target: { value: 'hello' } });
    fireEvent.keyDown(box, { key: 'Enter' });
    expect((box as HTMLTextAreaElement).value).toBe('');
    expect(await screen.findByTestId('send-refusal-reason')).toHaveTextContent('Too many messages, try again later');
    expect(screen.getByTestId('send-failure')).toHaveTextContent('Not sent: Too many messages, try again later');

    fireEvent.click(screen.getByRole('button', { name: 'Send again' }));
    await waitFor(() => expect(screen.queryByTestId('send-failure')).toBeNull());
    expect(screen.queryByTestId('send-refusal')).toBeNull();
    const sends = vi.mocked(apiPost).mock.calls.filter(([path]) => path === '/api/messages');
    expect(sends).toHaveLength(2);
    expect(sends[1]![1]).toEqual(sends[0]![1]);
  });
});

describe('block dialog', () => {
  it('builds the dialog address with the question encoded', () => {
    expect(blockDialogUrl('Are you sure you want to block "A & B #1"?')).toBe(
      '/alert-dialog.html?title=Block%20Contact&description=Are%20you%20sure%20you%20want%20to%20block%20%22A%20%26%20B%20%231%22%3F&event=block-contact',
    );
  });

  it('of two windows whose dialogs were cancelled then confirmed, only the confirmed one blocks, once', async () => {
    const firstConfirm = vi.fn();
    const secondConfirm = vi.fn();
    const first = renderHook(() => useBlockDialog(firstConfirm));
    const second = renderHook(() => useBlockDialog(secondConfirm));

    bus.label = 'chat-u2';
    act(() => first.result.current.openBlockDialog({ id: 'u2', displayName: 'Bob', contactId: 'rel-1' }));
    expect(windows.created[0]).toMatchObject({
      label: 'alert-dialog',
      url: blockDialogUrl('Are you sure you want to block "Bob"?'),
      options: { title: 'Block Contact', width: 320, height: 140, resizable: true, decorations: false, transparent: true, center: true },
    });
    await act(async () => windows.created[0]!.fire(true));
    // the first dialog is cancelled: it emits nothing and closes

    bus.label = 'chat-u3';
    act(() => second.result.current.openBlockDialog({ id: 'u3', username: 'carl', contactId: 'rel-2' }));
    await act(async () => windows.created[1]!.fire(true));
    await act(async () => dispatch('block-contact'));
    await act(async () => dispatch('block-contact'));
    expect(firstConfirm).not.toHaveBeenCalled();
    expect(secondConfirm).toHaveBeenCalledTimes(1);
    expect(secondConfirm).toHaveBeenCalledWith({ id: 'u3', username: 'carl', contactId: 'rel-2' });
  });

  it('a dialog that could not open waits for nothing; an unknown contact is logged', async () => {
    const onConfirm = vi.fn();
    const { result } = renderHook(() => useBlockDialog(onConfirm));
    act(() => result.current.openBlockDialog({ id: 'u2', displayName: 'Bob' }));
    await act(async () => windows.created[0]!.fire(false));
    await act(async () => dispatch('block-contact'));
    expect(onConfirm).not.toHaveBeenCalled();
    act(() => result.current.openBlockDialog(undefined));
    expect(console.error).toHaveBeenCalledWith('Failed to block contact:', expect.any(Error));
  });
});
