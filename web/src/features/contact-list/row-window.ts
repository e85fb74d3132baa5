// Which rows of a section are drawn: only those in or near the visible part of the list's scrolling region.
// Every contact row has one fixed height, so a section's rows are a column of equal slots whose place is
// known without drawing them; the rows outside the window are stood in for by their slots' height.

/** The height of one contact or bot row, in CSS pixels. */
export const ROW_HEIGHT = 36;

/** Rows drawn beyond each edge of the visible part, so a scroll step or a wheel notch never shows a gap. */
export const OVERSCAN_ROWS = 12;

/** The drawn rows [start, end) of a section; start === end when none is near the visible part. */
export interface RowWindow {
  start: number;
  end: number;
}

/**
 * The rows of a section of `count` rows of `rowHeight`, whose first row starts `rowsTop` pixels down the
 * region's content, that meet the visible part [viewTop, viewTop + viewHeight) widened by `overscan` rows.
 */
export function rowWindow(
  count: number,
  rowHeight: number,
  rowsTop: number,
  viewTop: number,
  viewHeight: number,
  overscan = OVERSCAN_ROWS,
): RowWindow {
  const rows = Number.isFinite(count) ? Math.max(0, Math.floor(count)) : 0;
  if (rows === 0 || !(rowHeight > 0)) return { start: 0, end: 0 };
  if (![rowsTop, viewTop, viewHeight].every(Number.isFinite)) return { start: 0, end: Math.min(rows, 2 * overscan) };
  const clamp = (index: number) => Math.min(rows, Math.max(0, index));
  const start = clamp(Math.floor((viewTop - rowsTop) / rowHeight) - overscan);
  const end = clamp(Math.ceil((viewTop + Math.max(0, viewHeight) - rowsTop) / rowHeight) + overscan);
  return end > start ? { start, end } : { start, end: start };
}

export const sameWindow = (a: RowWindow, b: RowWindow) => a.start === b.start && a.end === b.end;
