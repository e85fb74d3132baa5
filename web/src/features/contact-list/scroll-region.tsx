import { createContext, useEffect, useMemo, useRef, type CSSProperties, type ReactNode } from 'react';
import { flushSync } from 'react-dom';

/** The list's scrolling region as its sections see it: the element and a way to hear it scroll or resize. */
export interface ScrollRegion {
  element: () => HTMLElement | null;
  subscribe: (listener: () => void) => () => void;
}

export const ScrollRegionContext = createContext<ScrollRegion | null>(null);

/** The region's `layout`: the sections measure again when it changes. */
export const RegionLayoutContext = createContext<string | undefined>(undefined);

/**
 * The scrolling region of the list. It tells the windowed sections inside when it scrolls or when its size
 * or its content's size changes, so each draws the rows that are now near the visible part; they are drawn
 * in the same task, before the frame, so a scroll never shows empty slots. Sizes are heard through a
 * ResizeObserver, which reports after the engine's own layout of a frame.
 */
export function ScrollRegionProvider({
  children,
  style,
  className,
  testId,
  stale = false,
  layout,
}: {
  children: ReactNode;
  style?: CSSProperties;
  className?: string;
  testId?: string;
  /** What the region shows is not live (the connection is lost). */
  stale?: boolean;
  /**
   * Names the order and size of what the region holds (e.g. each section's key and row count): when it
   * changes, the sections measure again, also where nothing changed its size (two groups swapped).
   */
  layout?: string;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const listeners = useRef(new Set<() => void>());
  const region = useMemo<ScrollRegion>(
    () => ({
      element: () => ref.current,
      subscribe: (listener) => {
        listeners.current.add(listener);
        return () => listeners.current.delete(listener);
      },
    }),
    [],
  );
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const notify = () => flushSync(() => listeners.current.forEach((listener) => listener()));
    element.addEventListener('scroll', notify, { passive: true });
    const sizes = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => notify());
    sizes?.observe(element);
    if (contentRef.current) sizes?.observe(contentRef.current);
    return () => {
      element.removeEventListener('scroll', notify);
      sizes?.disconnect();
    };
  }, []);
  return (
    <div ref={ref} className={className} style={style} data-testid={testId} data-stale={stale || undefined}>
      <ScrollRegionContext.Provider value={region}>
        <RegionLayoutContext.Provider value={layout}>
          <div ref={contentRef}>{children}</div>
        </RegionLayoutContext.Provider>
      </ScrollRegionContext.Provider>
    </div>
  );
}
