import { useEffect, useLayoutEffect, type RefObject } from 'react';

/** True when no element of the page holds the keyboard focus (it rests on the document itself). */
function pageFocusIsIdle(doc: Document): boolean {
  const active = doc.activeElement;
  return !active || active === doc.body || active === doc.documentElement;
}

/** True for an element that takes typed text itself: a field, a text box, a list box or editable content. */
function isEditable(element: Element | null): boolean {
  if (!element) return false;
  if (element instanceof HTMLElement && element.isContentEditable) return true;
  if (element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement) return true;
  if (element instanceof HTMLInputElement) {
    return !['button', 'checkbox', 'color', 'file', 'image', 'radio', 'range', 'reset', 'submit'].includes(element.type);
  }
  return false;
}

/**
 * A key that types a character: one character of text, without Ctrl, Meta or Alt (shortcuts such as Ctrl+C
 * stay the page's). AltGr, which the window system reports as Ctrl+Alt, types characters too.
 */
export function isTypedCharacter(event: KeyboardEvent): boolean {
  if (event.isComposing || event.key.length !== 1 || event.metaKey) return false;
  const altGr = event.ctrlKey && event.altKey;
  return altGr || (!event.ctrlKey && !event.altKey);
}

/**
 * Gives the text box the keyboard focus when it appears (the window opened, or the user came back from
 * handwriting or a voice clip) before the window's first paint, and whenever the window comes to the front
 * with nothing else in the page focused: a user who double-clicks a contact and starts typing at once loses
 * no key. A control the user chose (a picker, a button, a dialog's field) keeps its focus.
 *
 * A character typed while no control that takes text has the focus (after a click on a message, the "To:"
 * line, a picture or a button) goes into the text box, as in desktop messengers: the box takes the focus
 * while the key is pressed, before the character is inserted. Shortcuts, arrows and selections in the list
 * are left alone, so selecting and copying text there keeps working.
 */
export function useTextBoxFocus(box: RefObject<HTMLTextAreaElement | null>, shown: boolean): void {
  useLayoutEffect(() => {
    if (!shown) return;
    const element = box.current;
    if (element && !element.disabled && pageFocusIsIdle(element.ownerDocument)) element.focus();
  }, [box, shown]);

  useEffect(() => {
    if (!shown) return;
    const focusIfIdle = () => {
      const element = box.current;
      if (!element || element.disabled || !pageFocusIsIdle(element.ownerDocument)) return;
      element.focus();
    };
    const typeAhead = (event: KeyboardEvent) => {
      const element = box.current;
      if (!element || element.disabled || event.defaultPrevented || !isTypedCharacter(event)) return;
      const active = element.ownerDocument.activeElement;
      if (active === element || isEditable(active)) return;
      element.focus();
    };
    window.addEventListener('focus', focusIfIdle);
    window.addEventListener('keydown', typeAhead);
    return () => {
      window.removeEventListener('focus', focusIfIdle);
      window.removeEventListener('keydown', typeAhead);
    };
  }, [box, shown]);
}
