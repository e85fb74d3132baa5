import { useEffect, type RefObject } from 'react';

/** True when no element of the page holds the keyboard focus (it rests on the document itself). */
function pageFocusIsIdle(doc: Document): boolean {
  const active = doc.activeElement;
  return !active || active === doc.body || active === doc.documentElement;
}

/**
 * Gives the text box the keyboard focus when it appears (the window opened, or the user came back from
 * handwriting or a voice clip) and whenever the window comes to the front with nothing else in the page
 * focused: a user who double-clicks a contact and starts typing at once loses no key. A control the user
 * chose (a picker, a button, a dialog's field) keeps its focus.
 */
export function useTextBoxFocus(box: RefObject<HTMLTextAreaElement | null>, shown: boolean): void {
  useEffect(() => {
    if (!shown) return;
    const focusIfIdle = () => {
      const element = box.current;
      if (!element || element.disabled || !pageFocusIsIdle(element.ownerDocument)) return;
      element.focus();
    };
    focusIfIdle();
    window.addEventListener('focus', focusIfIdle);
    return () => window.removeEventListener('focus', focusIfIdle);
  }, [box, shown]);
}
