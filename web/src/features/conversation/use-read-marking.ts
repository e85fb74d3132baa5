import { useCallback, useEffect, useRef } from 'react';
import { useMarkAsRead } from '@/features/messages';
import { useWindowFocus } from '@/features/conversation/window-focus';

/** Marks the conversation read once when it is known and at every focus gain; answers whether the window has focus. */
export function useReadMarking(conversationId: string | undefined): boolean {
  const markAsRead = useMarkAsRead();
  const markRead = useCallback(() => {
    if (conversationId) markAsRead.mutate(conversationId);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [conversationId]);
  const markedFor = useRef<string | undefined>(undefined);
  useEffect(() => {
    if (conversationId && markedFor.current !== conversationId) {
      markedFor.current = conversationId;
      markRead();
    }
  }, [conversationId, markRead]);
  return useWindowFocus(!!conversationId, markRead);
}
