import { useEffect, type RefObject } from 'react';

/**
 * Which presses outside close a pop-up: the menu bar's menus close on the primary button only; context
 * and status menus and the composer's pickers close on any button, so that a right click elsewhere (which
 * may open another menu) never leaves two pop-ups open.
 */
export type OutsideButtons = 'primary' | 'any';

/** Whether a mouse press closes a pop-up made of the `inside` elements. */
export function isOutsidePress(
  press: { button: number; target: EventTarget | null },
  inside: ReadonlyArray<Element | null | undefined>,
  buttons: OutsideButtons,
): boolean {
  if (buttons === 'primary' && press.button !== 0) return false;
  const target = press.target instanceof Node ? press.target : null;
  return !inside.some((element) => element && target && element.contains(target));
}

/** While `active`, a mouse press outside every given element calls `onOutside`. */
export function useOutsidePress(
  active: boolean,
  refs: ReadonlyArray<RefObject<HTMLElement | null>>,
  onOutside: () => void,
  buttons: OutsideButtons = 'primary',
): void {
  useEffect(() => {
    if (!active) return undefined;
    const onPress = (event: MouseEvent) => {
      if (isOutsidePress(event, refs.map((ref) => ref.current), buttons)) onOutside();
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
    // refs are stable objects; onOutside may change each render
  }, [active, refs, onOutside, buttons]);
}
