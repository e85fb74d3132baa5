import {
  Fragment,
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
} from 'react';
import { flushSync } from 'react-dom';
import { ROW_HEIGHT, rowWindow, sameWindow, type RowWindow } from '@/features/contact-list/row-window';

/** The list's scrolling region as its sections see it: the element and a way to hear it scroll or resize. */
interface ScrollRegion {
  element: () => HTMLElement | null;
  subscribe: (listener: () => void) => () => void;
}

const ScrollRegionContext = createContext<ScrollRegion | null>(null);

/**
 * The scrolling region of the list. It tells the windowed sections inside when it scrolls or when its size
 * or its content's size changes, so each draws the rows that are now near the visible part; they are drawn
 * in the same task, before the frame, so a scroll never shows empty slots.
 */
export function ScrollRegionProvider({
  children,
  style,
  className,
  testId,
  stale = false,
}: {
  children: ReactNode;
  style?: CSSProperties;
  className?: string;
  testId?: string;
  /** What the region shows is not live (the connection is lost). */
  stale?: boolean;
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
        <div ref={contentRef}>{children}</div>
      </ScrollRegionContext.Provider>
    </div>
  );
}

// Before the region has been laid out (or where nothing is laid out at all) a window's worth of rows from
// the top is drawn.
const fallbackViewHeight = () => (typeof window === 'undefined' ? 0 : window.innerHeight);

/**
 * A section's rows, of which only those near the visible part of the scrolling region are drawn; the others
 * keep their place as empty space of their height above and below, so the region's scroll height, the
 * scroll bar and the position of every row are those of the full list.
 */
export function WindowedRows<T>({
  items,
  rowKey,
  renderRow,
}: {
  items: readonly T[];
  rowKey: (item: T) => string;
  renderRow: (item: T) => ReactNode;
}) {
  const region = useContext(ScrollRegionContext);
  const ref = useRef<HTMLDivElement>(null);
  const count = items.length;
  const [drawn, setDrawn] = useState<RowWindow>(() => rowWindow(count, ROW_HEIGHT, 0, 0, fallbackViewHeight()));

  const measure = useCallback(() => {
    const element = ref.current;
    const scroller = region?.element();
    if (!element || !scroller) {
      setDrawn((previous) => {
        const next = rowWindow(count, ROW_HEIGHT, 0, 0, fallbackViewHeight());
        return sameWindow(previous, next) ? previous : next;
      });
      return;
    }
    // Where this section's first row sits in the region's content, and which part of it is in view.
    const rowsTop = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top - scroller.clientTop + scroller.scrollTop;
    const viewHeight = scroller.clientHeight > 0 ? scroller.clientHeight : fallbackViewHeight();
    const next = rowWindow(count, ROW_HEIGHT, rowsTop, scroller.scrollTop, viewHeight);
    setDrawn((previous) => (sameWindow(previous, next) ? previous : next));
  }, [count, region]);

  // After every drawing of the list (a section above may have opened, closed, grown or shrunk) and before
  // the frame is painted.
  useLayoutEffect(measure);
  useEffect(() => region?.subscribe(measure), [region, measure]);

  const start = Math.min(drawn.start, count);
  const end = Math.min(drawn.end, count);
  return (
    <div ref={ref} data-rows={count}>
      <div aria-hidden style={{ height: start * ROW_HEIGHT }} />
      {items.slice(start, end).map((item) => (
        <Fragment key={rowKey(item)}>{renderRow(item)}</Fragment>
      ))}
      <div aria-hidden style={{ height: (count - end) * ROW_HEIGHT }} />
    </div>
  );
}
