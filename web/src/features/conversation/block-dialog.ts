import { useCallback, useEffect, useRef } from 'react';
import { emit, listen, type UnlistenFn } from '@/lib/host/event';
import { getCurrentWindow } from '@/lib/host/window';
import { dialogAddress, openConfirmation } from '@/lib/window-utils';
import { blockQuestion } from '@/features/conversation/conversation-state';

export const BLOCK_CONFIRM_EVENT = 'block-contact';
/** Sent by the window whose block dialog opened: the others stop waiting for a confirmation of their own. */
export const BLOCK_DIALOG_OPENED_EVENT = 'block-dialog-opened';

export interface BlockTarget {
  id: string;
  displayName?: string;
  username?: string;
  contactId?: string;
}

export function blockDialogUrl(question: string): string {
  return dialogAddress('/alert-dialog.html', { title: 'Block Contact', description: question, event: BLOCK_CONFIRM_EVENT });
}

/**
 * The block confirmation. The confirmation window emits the bare "block-contact" to every window, so a window
 * waits for it only while its own dialog is the open one: from the dialog's creation until a confirmation, or
 * until another window's dialog opens (there is only one "alert-dialog" window at a time).
 */
export function useBlockDialog(onConfirm: (target: BlockTarget) => void) {
  const waiting = useRef<{ target: BlockTarget; unlisten: Promise<UnlistenFn | null>[] } | null>(null);
  const onConfirmRef = useRef(onConfirm);
  onConfirmRef.current = onConfirm;

  const stopWaiting = useCallback(() => {
    const current = waiting.current;
    waiting.current = null;
    current?.unlisten.forEach((p) => void p.then((un) => un?.()));
  }, []);

  useEffect(() => stopWaiting, [stopWaiting]);

  const openBlockDialog = useCallback(
    (target: BlockTarget | undefined) => {
      try {
        if (!target) throw new Error('Contact is not known yet');
        const ownLabel = getCurrentWindow().label;
        const win = openConfirmation('Block Contact', blockQuestion(target), BLOCK_CONFIRM_EVENT);
        void win.once('created', () => {
          stopWaiting();
          const safe = (p: Promise<UnlistenFn>) =>
            p.catch((error: unknown) => {
              console.error('Failed to block contact:', error);
              return null;
            });
          const entry = {
            target,
            unlisten: [
              safe(
                listen(BLOCK_CONFIRM_EVENT, () => {
                  if (waiting.current !== entry) return;
                  stopWaiting();
                  onConfirmRef.current(entry.target);
                }),
              ),
              safe(
                listen<{ label?: string }>(BLOCK_DIALOG_OPENED_EVENT, (event) => {
                  if (waiting.current === entry && event.payload?.label !== ownLabel) stopWaiting();
                }),
              ),
            ],
          };
          waiting.current = entry;
          emit(BLOCK_DIALOG_OPENED_EVENT, { label: ownLabel }).catch(() => undefined);
        });
      } catch (error) {
        console.error('Failed to block contact:', error);
      }
    },
    [stopWaiting],
  );

  return { openBlockDialog };
}
