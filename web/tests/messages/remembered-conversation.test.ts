import { QueryClient } from '@tanstack/react-query';
import { apiGet, apiPost } from '@/lib/api-client';
import { authKeys } from '@/lib/auth-hooks';
import { queryClient } from '@/lib/query-client';
import { messageKeys, onRememberedChange, prefetchRememberedHistory, prepareConversation, rememberConversation, rememberedConversation } from '@/features/messages';

vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn(), apiPost: vi.fn(), apiPut: vi.fn() }));
vi.mock('@/lib/backend-client', () => ({ backendClient: { channel: vi.fn(), removeChannel: vi.fn() } }));

const post = vi.mocked(apiPost);
const answered = (id: string) => ({ success: true, data: { conversation: { id, type: 'one_on_one', participants: [] } } });

describe('the conversation the opening window looks up for a new conversation window', () => {
  beforeEach(() => {
    localStorage.clear();
    post.mockReset();
    queryClient.setQueryData(authKeys.currentUser, { id: 'me' });
  });

  it('is looked up and remembered for the signed-in user when no window of the contact resolved it', async () => {
    post.mockResolvedValue(answered('c1'));
    prepareConversation('u1');
    expect(post).toHaveBeenCalledWith('/api/conversations', { type: 'one_on_one', participantIds: ['u1'] });
    await vi.waitFor(() => expect(rememberedConversation('u1')).toEqual({ conversationId: 'c1', userId: 'me' }));
  });

  it.each([
    { name: 'already remembered for this user', remembered: 'me', user: { id: 'me' }, posts: 0 },
    { name: 'remembered for another account of the profile', remembered: 'other', user: { id: 'me' }, posts: 1 },
    { name: 'no signed-in user known', remembered: null, user: null, posts: 0 },
  ])('$name: $posts look-ups', async ({ remembered, user, posts }) => {
    post.mockResolvedValue(answered('c2'));
    if (remembered) rememberConversation('u1', 'c0', remembered);
    queryClient.setQueryData(authKeys.currentUser, user);
    prepareConversation('u1');
    expect(post).toHaveBeenCalledTimes(posts);
  });

  it('a failed look-up remembers nothing (the new window looks it up itself)', async () => {
    post.mockResolvedValue({ success: false, error: 'down', status: 503 });
    prepareConversation('u1');
    await vi.waitFor(() => expect(post).toHaveBeenCalled());
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(rememberedConversation('u1')).toBeUndefined();
  });

  it('another window remembering a conversation is heard; a stopped listener hears nothing', () => {
    const heard = vi.fn();
    const stop = onRememberedChange(heard);
    window.dispatchEvent(new StorageEvent('storage', { key: 'velmor.conversations' }));
    window.dispatchEvent(new StorageEvent('storage', { key: 'something else' }));
    expect(heard).toHaveBeenCalledTimes(1);
    stop();
    window.dispatchEvent(new StorageEvent('storage', { key: 'velmor.conversations' }));
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it.each([
    { name: 'a remembered conversation', remembered: true, cached: false, reads: 1 },
    { name: 'nothing remembered', remembered: false, cached: false, reads: 0 },
    { name: 'a history already in the cache', remembered: true, cached: true, reads: 0 },
  ])('the page start asks for the history of $name: $reads reads', async ({ remembered, cached, reads }) => {
    const get = vi.mocked(apiGet);
    get.mockReset();
    get.mockResolvedValue({ success: true, data: { messages: [] } });
    const client = new QueryClient();
    if (remembered) rememberConversation('u1', 'c9', 'me');
    if (cached) client.setQueryData(messageKeys.history('c9'), { pages: [[]], pageParams: [undefined] });
    prefetchRememberedHistory(client, 'u1');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(get).toHaveBeenCalledTimes(reads);
    if (reads) expect(get.mock.calls[0][0]).toContain('/api/conversations/c9/messages?limit=50');
  });
});
