import { useState } from 'react';
import { emit } from '@/lib/host/event';
import { WindowFrame } from '@/lib/window';
import { PIXEL_FONT, closeThisWindow, readQuery } from '@/features/dialogs/Wizard';

const query = () => {
  const params = readQuery();
  return {
    title: params.get('title') ?? 'Alert',
    description: params.get('description'),
    event: params.get('event') ?? 'event',
  };
};

/** A confirmation: OK answers the opener with the named event, Cancel and Close answer nothing. */
export function AlertDialogWindow() {
  const [{ title, description, event }] = useState(query);
  const [sending, setSending] = useState(false);

  const confirm = async () => {
    if (sending) return;
    setSending(true);
    try {
      await emit(event);
    } catch (error) {
      // The opener did not hear the answer: stay open so the user can try again or cancel.
      console.error(`Failed to emit ${event}:`, error);
      setSending(false);
      return;
    }
    closeThisWindow();
  };

  return (
    <WindowFrame title={title}>
      <div className="flex flex-col flex-1 min-h-0 justify-between" style={{ ...PIXEL_FONT, padding: '0.5rem' }}>
        <p className="whitespace-pre-line" style={{ margin: 0 }} data-testid="alert-description">
          {description ?? ''}
        </p>
        <div className="flex justify-center gap-2">
          <button type="button" disabled={sending} onClick={() => void confirm()}>
            OK
          </button>
          <button type="button" onClick={closeThisWindow}>
            Cancel
          </button>
        </div>
      </div>
    </WindowFrame>
  );
}
