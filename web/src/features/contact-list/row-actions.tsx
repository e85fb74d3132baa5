import { createContext, useMemo, type ReactNode } from 'react';
import { useBlockContact, useUnblockContact, type BlockVariables } from '@/features/contacts';

export interface ContactRowActions {
  block(variables: BlockVariables): void;
  unblock(variables: BlockVariables): void;
}
export const RowActionsContext = createContext<ContactRowActions | null>(null);

/** The block and unblock requests of every contact row inside: one pair for the list, not one per row. */
export function ContactRowActionsProvider({ children }: { children: ReactNode }) {
  const { mutateAsync: block } = useBlockContact();
  const { mutateAsync: unblock } = useUnblockContact();
  const actions = useMemo<ContactRowActions>(
    () => ({
      block: (variables) => {
        block(variables).catch((e: unknown) => console.error('Failed to block contact:', e));
      },
      unblock: (variables) => {
        unblock(variables).catch((e: unknown) => console.error('Failed to unblock contact:', e));
      },
    }),
    [block, unblock],
  );
  return <RowActionsContext.Provider value={actions}>{children}</RowActionsContext.Provider>;
}
