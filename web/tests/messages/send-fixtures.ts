import type { Message, SendMessageInput } from '@/features/messages';

/** What the server answers a send with. */
export type Reply = { success: true; message: Message } | { success: false; error: string; status?: number };

/** The server's copy of one of `me`'s text messages in conversation c1. */
export const stored = (id: string, content: string): Message => ({
  id,
  conversationId: 'c1',
  senderId: 'me',
  content,
  messageType: 'text',
  metadata: {},
  createdAt: '2026-12-16T09:00:00Z',
});

export const text = (content: string): SendMessageInput => ({ conversationId: 'c1', content, messageType: 'text', metadata: {} });
