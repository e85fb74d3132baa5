import { useMemo } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { WINDOW_EVENTS } from '@/lib/constants';
import { refreshQueries } from '@/lib/query-refresh';
import { contactKeys, useBlockContact, useContacts, type Contact } from '@/features/contacts';
import type { Participant } from '@/features/messages';
import { useBlockDialog, type BlockTarget } from '@/features/conversation/block-dialog';
import { appWide, useHostEvent } from '@/lib/host/use-host-event';

const BLOCKED = 'blocked';

/**
 * Whether the conversation's other participants are blocked, kept current when another window reports a
 * change of their block ("BLOCK_UPDATED"), and the block action, which asks in its dialog first.
 */
export function useBlockState(conversationId: string | undefined, others: Participant[], contact: Participant | undefined) {
  const queryClient = useQueryClient();
  const blocked = useContacts(BLOCKED);
  const blockContact = useBlockContact();
  const otherIds = others.map((p) => p.id).join(',');
  const isBlocked = useMemo(() => {
    const ids = new Set(otherIds.split(',').filter(Boolean));
    return (blocked.data ?? []).some((c: Contact) => !!c.contactUser && ids.has(c.contactUser.id));
  }, [blocked.data, otherIds]);

  useHostEvent<{ userId?: string }>(
    conversationId ? appWide(WINDOW_EVENTS.BLOCK_UPDATED) : null,
    (payload) => {
      if (payload?.userId && otherIds.split(',').includes(payload.userId))
        void refreshQueries(queryClient, { queryKey: contactKeys.list(BLOCKED), exact: true });
    },
    WINDOW_EVENTS.BLOCK_UPDATED,
  );

  const { openBlockDialog } = useBlockDialog((target: BlockTarget) => {
    if (!target.contactId) return;
    blockContact.mutate(
      { contactId: target.contactId, userId: target.id },
      { onError: (error) => console.error('Failed to block contact:', error) },
    );
  });

  return { isBlocked, onBlock: () => openBlockDialog(contact) };
}
