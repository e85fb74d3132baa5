import { rowWindow } from '@/features/contact-list/row-window';

// Rows of 10 px; the visible part is 30 px tall; 2 rows of overscan unless stated.
describe('rowWindow: the rows of a section drawn for a visible part of the region', () => {
  it.each([
    ['section at the top, viewed from the top', 100, 0, 0, 30, 2, { start: 0, end: 5 }],
    ['viewed in the middle', 100, 0, 500, 30, 2, { start: 48, end: 55 }],
    ['visible part not on a row boundary', 100, 0, 505, 30, 2, { start: 48, end: 56 }],
    ['section starting further down the content', 100, 200, 500, 30, 2, { start: 28, end: 35 }],
    ['viewed at the end: clamped to the last row', 100, 0, 970, 30, 2, { start: 95, end: 100 }],
    ['section entirely below the visible part', 100, 1000, 0, 30, 2, { start: 0, end: 0 }],
    ['section entirely above the visible part', 100, 0, 5000, 30, 2, { start: 100, end: 100 }],
    ['section just below the visible part still draws its overscan', 100, 40, 0, 30, 2, { start: 0, end: 1 }],
    ['empty section', 0, 0, 0, 30, 2, { start: 0, end: 0 }],
    ['fewer rows than the visible part holds', 2, 0, 0, 30, 2, { start: 0, end: 2 }],
    ['no overscan', 100, 0, 500, 30, 0, { start: 50, end: 53 }],
    ['a visible part of no height draws the overscan around its place', 100, 0, 500, 0, 2, { start: 48, end: 52 }],
    ['a negative height counts as none', 100, 0, 500, -30, 2, { start: 48, end: 52 }],
    ['a negative scroll (rubber band) stays at the top', 100, 0, -20, 30, 2, { start: 0, end: 3 }],
  ])('%s', (_what, count, rowsTop, viewTop, viewHeight, overscan, expected) => {
    expect(rowWindow(count, 10, rowsTop, viewTop, viewHeight, overscan)).toEqual(expected);
  });

  it.each([
    ['a row height of 0', () => rowWindow(100, 0, 0, 0, 30, 2), { start: 0, end: 0 }],
    ['a negative count', () => rowWindow(-3, 10, 0, 0, 30, 2), { start: 0, end: 0 }],
    ['a fractional count is cut to whole rows', () => rowWindow(2.7, 10, 0, 0, 30, 2), { start: 0, end: 2 }],
    ['an unknown place draws from the top', () => rowWindow(100, 10, Number.NaN, 0, 30, 2), { start: 0, end: 4 }],
  ])('%s', (_what, run, expected) => {
    expect(run()).toEqual(expected);
  });
});
