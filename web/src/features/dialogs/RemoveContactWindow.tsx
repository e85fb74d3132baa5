import { useEffect, useRef, useState } from 'react';
import { useRemoveContact } from '@/features/contacts';
import { WindowFrame } from '@/lib/window';
import { ErrorBox, PIXEL_FONT, closeThisWindow, errorMessage, readQuery } from '@/features/dialogs/Wizard';

export const CLOSE_AFTER_REMOVAL_MS = 500;

const query = () => {
  const params = readQuery();
  return { contactId: params.get('contactId'), contactName: params.get('contactName') ?? '' };
};

export function RemoveContactWindow() {
  const [{ contactId, contactName }] = useState(query);
  const remove = useRemoveContact();
  const [error, setError] = useState<string | null>(null);
  // Once removed, OK stays disabled until the window closes: a second removal would only fail.
  const [removed, setRemoved] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);

  const confirm = () => {
    if (!contactId || remove.isPending || removed) return;
    setError(null);
    remove.mutate(contactId, {
      onSuccess: () => {
        setRemoved(true);
        timer.current = setTimeout(closeThisWindow, CLOSE_AFTER_REMOVAL_MS);
      },
      onError: (failure) => {
        console.error('Failed to remove contact:', failure);
        setError(errorMessage(failure));
      },
    });
  };

  return (
    <WindowFrame title="Remove Contact">
      <div className="flex flex-col flex-1 min-h-0 justify-between" style={{ ...PIXEL_FONT, padding: '0.5rem' }}>
        <p style={{ margin: 0 }}>Are you sure you want to remove {contactName} from your contact list?</p>
        {error !== null && <ErrorBox>{error}</ErrorBox>}
        <div className="flex justify-center gap-2">
          <button type="button" disabled={remove.isPending || removed} onClick={confirm}>
            {remove.isPending ? 'Loading...' : 'OK'}
          </button>
          <button type="button" onClick={closeThisWindow}>
            Cancel
          </button>
        </div>
      </div>
    </WindowFrame>
  );
}
