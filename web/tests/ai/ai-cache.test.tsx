import { renderHook } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { aiChatKeys, useAiChatCache } from '@/features/ai';
import { withFinishedReply } from '@/features/ai/ai-hooks';

vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn(), apiDelete: vi.fn(), getAuthHeaders: vi.fn() }));
vi.mock('@/lib/backend-client', () => ({ backendClient: {} }));

function cacheWith(client: QueryClient) {
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  return renderHook(() => useAiChatCache(), { wrapper }).result.current;
}

describe('useAiChatCache', () => {
  it('adds conversations at the front, starting from none, and renames one', () => {
    const client = new QueryClient();
    const cache = cacheWith(client);
    cache.addConversation({ id: 'a', title: 'A' });
    cache.addConversation({ id: 'b', title: 'B' });
    cache.updateConversationTitle('a', 'Renamed');
    expect(client.getQueryData(aiChatKeys.conversations())).toEqual([
      { id: 'b', title: 'B' },
      { id: 'a', title: 'Renamed' },
    ]);
  });

  it('appends messages and replaces the last one; an empty list stays as it is', () => {
    const client = new QueryClient();
    const cache = cacheWith(client);
    cache.updateLastMessage('c', 'nothing to change');
    expect(client.getQueryData(aiChatKeys.messages('c'))).toBeUndefined();
    client.setQueryData(aiChatKeys.messages('c'), []);
    cache.updateLastMessage('c', 'still nothing');
    expect(client.getQueryData(aiChatKeys.messages('c'))).toEqual([]);
    cache.addMessage('c', { id: '1', role: 'user', content: 'hi' });
    cache.addMessage('c', { id: '2', role: 'assistant', content: 'He' });
    cache.updateLastMessage('c', 'Hello');
    expect(client.getQueryData(aiChatKeys.messages('c'))).toEqual([
      { id: '1', role: 'user', content: 'hi' },
      { id: '2', role: 'assistant', content: 'Hello' },
    ]);
  });
});

describe('a finished reply in the cached messages', () => {
  const local = { id: 'temp-user-1', role: 'user', content: 'hi' };
  const saved = { id: 'u1', role: 'user', content: 'hi' };
  const reply = { id: 'a1', role: 'assistant', content: 'hello' };
  const before = { id: 'm0', role: 'assistant', content: 'earlier' };
  it.each([
    { name: 'the server copy replaces the local message', list: [before, local], user: saved, out: [before, saved, reply] },
    { name: 'without a server copy the local message stays', list: [before, local], user: undefined, out: [before, local, reply] },
    { name: 'a refetch got there first: nothing twice', list: [before, saved, reply], user: saved, out: [before, saved, reply] },
    { name: 'nothing cached yet', list: undefined, user: saved, out: [saved, reply] },
  ])('$name', ({ list, user, out }) => {
    expect(withFinishedReply(list, local.id, user, reply)).toEqual(out);
  });
});
