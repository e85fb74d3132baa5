import { useRef } from 'react';

/** How long after a raise further typing raises the signal again (the service holds it for 3 s). */
const TYPING_REFRESH_MS = 2000;

/**
 * The typing signal the contact sees, raised and lowered as the text box fills and empties. The typing
 * service lowers a raised signal 3 s after the raise: while the user goes on typing it is raised again now
 * and then, so that the contact keeps seeing the typing line.
 */
export function useTypingSignal(setTyping: (isTyping: boolean) => Promise<unknown>) {
  const raised = useRef(false);
  const lastRaisedAt = useRef(0);

  const signal = (isTyping: boolean) => {
    raised.current = isTyping;
    if (isTyping) lastRaisedAt.current = Date.now();
    setTyping(isTyping).catch((error: unknown) => console.error('Failed to update typing status:', error));
  };

  return {
    /** The text box now holds `value`. */
    textChanged(value: string) {
      if (value !== '' && !raised.current) signal(true);
      else if (value === '' && raised.current) signal(false);
      else if (value !== '' && Date.now() - lastRaisedAt.current >= TYPING_REFRESH_MS) signal(true);
    },
    /** The text left the box (it was sent). */
    lower() {
      if (raised.current) signal(false);
    },
  };
}
