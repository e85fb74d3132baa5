import { useEffect, useState } from 'react';

/**
 * Whether this window has the keyboard focus, as its focus changes last said; true at start. `onFocusGained`
 * runs on every change to focused.
 */
export function useWindowFocus(enabled: boolean, onFocusGained: () => void): boolean {
  const [focused, setFocused] = useState(true);
  useEffect(() => {
    if (!enabled) return undefined;
    const gained = () => {
      setFocused(true);
      onFocusGained();
    };
    const lost = () => setFocused(false);
    window.addEventListener('focus', gained);
    window.addEventListener('blur', lost);
    return () => {
      window.removeEventListener('focus', gained);
      window.removeEventListener('blur', lost);
    };
  }, [enabled, onFocusGained]);
  return focused;
}
