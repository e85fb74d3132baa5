import { useEffect, type RefObject } from 'react';

/** While `active`, a primary-button press outside every given element calls `onOutside`. */
export function useOutsidePress(
  active: boolean,
  refs: ReadonlyArray<RefObject<HTMLElement | null>>,
  onOutside: () => void,
): void {
  useEffect(() => {
    if (!active) return undefined;
    const onPress = (event: MouseEvent) => {
      if (event.button !== 0) return;
      const target = event.target as Node | null;
      if (refs.some((ref) => ref.current && target && ref.current.contains(target))) return;
      onOutside();
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
    // refs are stable objects; onOutside may change each render
  }, [active, refs, onOutside]);
}
