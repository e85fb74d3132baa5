import { Fragment, memo, useCallback, useContext, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { ROW_HEIGHT, rowWindow, sameWindow, type RowWindow } from '@/features/contact-list/row-window';
import { RegionLayoutContext, ScrollRegionContext } from '@/features/contact-list/scroll-region';

// Before the region has been laid out (or where nothing is laid out at all) a window's worth of rows from
// the top is drawn.
const fallbackViewHeight = () => (typeof window === 'undefined' ? 0 : window.innerHeight);

/**
 * A section's rows, of which only those near the visible part of the scrolling region are drawn; the others
 * keep their place as empty space of their height above and below, so the region's scroll height, the
 * scroll bar and the position of every row are those of the full list.
 *
 * Which rows are near the view is measured when the section appears, when its number of rows changes, when
 * the region's `layout` changes, when the region scrolls and when its size or its content's size changes;
 * a section moves within the region only when the arrangement before it does. A drawing of the list for
 * anything else (a row's presence dot, an unread mark) measures nothing. Give it a `renderRow` that stays
 * the same while the rows' looks do: it then draws again only when its items do.
 */
export const WindowedRows = memo(WindowedRowsOf) as typeof WindowedRowsOf;

function WindowedRowsOf<T>({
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

  // When the section appears, when its number of rows changes and when the region's arrangement changes,
  // once for all of these in one drawing, before the frame is painted; scrolls and sizes come through the
  // region.
  const layout = useContext(RegionLayoutContext);
  useLayoutEffect(measure, [measure, layout]);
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
