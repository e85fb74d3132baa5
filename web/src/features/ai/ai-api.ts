import { apiDelete, apiGet, getAuthHeaders } from '@/lib/api-client';
import { replyData, replyError } from '@/lib/api-reply';
import { API_BASE_URL } from '@/lib/config';
import { StreamBlockReader, type StreamEvent } from '@/features/ai/ai-stream';

export interface AiConversation {
  id: string;
  title: string;
  model?: string;
}

export interface AiSource {
  url: string;
  title: string;
}

export interface AiMessage {
  id: string;
  role: string;
  content: string;
  metadata?: { sources?: AiSource[] } & Record<string, unknown>;
  timestamp?: string;
}

export interface AiStreamRequest {
  conversationId?: string;
  content: string;
  webSearchEnabled: boolean;
  model: string;
}

export interface AiStreamComplete {
  message?: AiMessage;
  userMessage?: AiMessage;
  conversationId?: string;
  title?: string;
}

export interface AiStreamCallbacks {
  onConversation?(conversation: AiConversation): void;
  onChunk?(text: string): void;
  onComplete?(result: AiStreamComplete): void;
  onError?(error: string): void;
}

/** The request could not be sent (no connection, server down). */
export const STREAM_UNREACHABLE = 'Could not reach the server';
/** The reply broke off before its last block. */
export const STREAM_INTERRUPTED = 'The connection was lost before the reply was complete';

export async function fetchAiConversations(): Promise<AiConversation[]> {
  const data = replyData(await apiGet<{ conversations: AiConversation[] }>('/api/ai/conversations'), 'Failed to fetch conversations');
  return data.conversations ?? [];
}

export async function fetchAiMessages(conversationId: string, limit = 50): Promise<AiMessage[]> {
  const data = replyData(
    await apiGet<{ messages: AiMessage[] }>(`/api/ai/conversations/${encodeURIComponent(conversationId)}/messages?limit=${limit}`),
    'Failed to fetch messages',
  );
  return data.messages ?? [];
}

export async function deleteAiConversation(conversationId: string): Promise<void> {
  replyData(await apiDelete(`/api/ai/conversations/${encodeURIComponent(conversationId)}`), 'Failed to delete conversation', {
    needsData: false,
  });
}

type Outcome = 'done' | 'error' | null;

function dispatch(event: StreamEvent, callbacks: AiStreamCallbacks): Outcome {
  if (event.type === 'conversation') {
    callbacks.onConversation?.(event.conversation as AiConversation);
    return null;
  }
  if (typeof event.chunk === 'string' && event.chunk !== '') {
    callbacks.onChunk?.(event.chunk);
    return null;
  }
  if (event.done === true) {
    callbacks.onComplete?.({
      message: event.message as AiMessage | undefined,
      userMessage: event.userMessage as AiMessage | undefined,
      conversationId: event.conversationId as string | undefined,
      title: event.title as string | undefined,
    });
    return 'done';
  }
  if (typeof event.error === 'string' && event.error !== '') {
    callbacks.onError?.(event.error);
    return 'error';
  }
  return null;
}

async function refusal(response: Response): Promise<string> {
  let body: unknown = {};
  try {
    body = await response.json();
  } catch {
    body = {};
  }
  return replyError(body) ?? 'Failed to send message';
}

/**
 * Sends a message and reads the streamed reply as it arrives. Every way the exchange can end reaches exactly
 * one of `onComplete` and `onError`: a request that cannot be sent and a reply that breaks off before its
 * `done` or `error` block end with `onError` too.
 */
export async function streamAiMessage(request: AiStreamRequest, callbacks: AiStreamCallbacks = {}): Promise<void> {
  const body: AiStreamRequest = {
    content: request.content,
    webSearchEnabled: request.webSearchEnabled,
    model: request.model,
  };
  if (request.conversationId) body.conversationId = request.conversationId;

  let response: Response;
  try {
    response = await fetch(`${API_BASE_URL}/api/ai/messages`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...(await getAuthHeaders()) },
      body: JSON.stringify(body),
    });
  } catch (error) {
    console.error('Failed to send AI message:', error);
    callbacks.onError?.(STREAM_UNREACHABLE);
    return;
  }

  if (!response.ok) {
    callbacks.onError?.(await refusal(response));
    return;
  }
  if (!response.body) {
    callbacks.onError?.('No response body');
    return;
  }

  const reader = response.body.getReader();
  const decoder = new TextDecoder('utf-8');
  const blocks = new StreamBlockReader();
  let outcome: Outcome = null;
  const handle = (events: StreamEvent[]) => {
    for (const event of events) {
      // The exchange has ended: whatever a server sends after its last block is not shown.
      if (outcome) return;
      const result = dispatch(event, callbacks);
      if (result) outcome = result;
    }
  };

  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      handle(blocks.push(decoder.decode(value, { stream: true })));
    }
    handle(blocks.push(decoder.decode()));
  } catch (error) {
    console.error('AI reply stream broke off:', error);
    if (!outcome) callbacks.onError?.(STREAM_INTERRUPTED);
    return;
  } finally {
    try {
      reader.releaseLock();
    } catch {
      // the stream is gone already
    }
  }
  handle(blocks.finish());
  if (!outcome) callbacks.onError?.(STREAM_INTERRUPTED);
}
