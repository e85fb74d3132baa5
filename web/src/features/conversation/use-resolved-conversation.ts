import { useEffect, useMemo, useState } from 'react';
import { useCurrentUser } from '@/lib/auth-hooks';
import { onRememberedChange, rememberConversation, rememberedConversation, useOneOnOneConversation } from '@/features/messages';
import {
  conversationDisplayName,
  otherParticipants,
  type ConversationQuery,
} from '@/features/conversation/conversation-state';

/**
 * The conversation a window shows: looked up by the contact it was opened for, and until that answer is
 * there, the one this contact's window resolved last time, or the one the opening window looked up meanwhile
 * (`historyId`), so that the history starts at once.
 */
export function useResolvedConversation({ contactUserId, contactName }: ConversationQuery) {
  const { data: currentUser } = useCurrentUser();
  const conversationQuery = useOneOnOneConversation(contactUserId);
  const conversation = conversationQuery.data;
  const conversationId = conversation?.id;
  const [remembered, setRemembered] = useState(() => rememberedConversation(contactUserId));
  // The window that opened this one may be looking the conversation up meanwhile: its answer starts the history.
  useEffect(() => {
    if (remembered || conversationId) return undefined;
    return onRememberedChange(() => setRemembered(rememberedConversation(contactUserId)));
  }, [remembered, conversationId, contactUserId]);
  const rememberedId = remembered && (!currentUser || remembered.userId === currentUser.id) ? remembered.conversationId : undefined;
  const historyId = conversationId ?? rememberedId;
  useEffect(() => {
    if (contactUserId && conversationId && currentUser?.id) rememberConversation(contactUserId, conversationId, currentUser.id);
  }, [contactUserId, conversationId, currentUser?.id]);

  const others = useMemo(
    () => otherParticipants(conversation?.participants, currentUser?.id),
    [conversation?.participants, currentUser?.id],
  );
  return {
    currentUser,
    conversationQuery,
    conversation,
    conversationId,
    historyId,
    others,
    contact: others[0],
    displayName: conversationDisplayName(contactName, others),
  };
}
