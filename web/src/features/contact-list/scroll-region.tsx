import { createContext, useEffect, useLayoutEffect, useMemo, useRef, type CSSProperties, type ReactNode } from 'react';
import { flushSync } from 'react-dom';

/** The list's scrolling region as its sections see it: the element and a way to hear it scroll or resize. */
export interface ScrollRegion {
  element: () => HTMLElement | null;
  subscribe: (listener: () => void) => () => void;
  /** Tells the region's listeners whenever `element`'s size changes too, until the returned call. */
  observe: (element: Element) => () => void;
}

export const ScrollRegionContext = createContext<ScrollRegion | null>(null);

/**
 * The scrolling region of the list. It tells the windowed sections inside when it scrolls, or when its size,
 * its content's size or the size of a section it was asked to observe changes, so each draws the rows that
 * are now near the visible part; they are drawn in the same task, before the frame, so a scroll never shows
 * empty slots. Sizes are heard through a ResizeObserver, which reports after the engine's own layout of a
 * frame: the list is never laid out just to find out that nothing moved.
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
  // Made on first use: the sections inside start observing before the region's own effect runs.
  const sizes = useRef<ResizeObserver | null>(null);
  const region = useMemo<ScrollRegion>(() => {
    const notify = () => flushSync(() => listeners.current.forEach((listener) => listener()));
    const observer = () => {
      if (!sizes.current && typeof ResizeObserver !== 'undefined') sizes.current = new ResizeObserver(notify);
      return sizes.current;
    };
    return {
      element: () => ref.current,
      subscribe: (listener) => {
        listeners.current.add(listener);
        return () => listeners.current.delete(listener);
      },
      observe: (element) => {
        const watching = observer();
        watching?.observe(element);
        return () => watching?.unobserve(element);
      },
    };
  }, []);
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const notify = () => flushSync(() => listeners.current.forEach((listener) => listener()));
    element.addEventListener('scroll', notify, { passive: true });
    const stopRegion = region.observe(element);
    const stopContent = contentRef.current ? region.observe(contentRef.current) : null;
    return () => {
      element.removeEventListener('scroll', notify);
      stopRegion();
      stopContent?.();
    };
  }, [region]);
  // A new arrangement is measured before the frame is painted (inside React's commit, so without flushSync).
  const arranged = useRef(layout);
  useLayoutEffect(() => {
    if (arranged.current === layout) return;
    arranged.current = layout;
    listeners.current.forEach((listener) => listener());
  }, [layout]);
  return (
    <div ref={ref} className={className} style={style} data-testid={testId} data-stale={stale || undefined}>
      <ScrollRegionContext.Provider value={region}>
        <div ref={contentRef}>{children}</div>
      </ScrollRegionContext.Provider>
    </div>
  );
}
