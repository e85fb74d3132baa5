import { useEffect, useState, type RefObject } from 'react';

const rowOf = (node: Node | null, list: HTMLElement): string | undefined => {
  const element = node instanceof Element ? node : node?.parentElement;
  const row = element?.closest<HTMLElement>('[data-row]');
  return row && list.contains(row) ? row.dataset.row : undefined;
};

/**
 * The messages that a selection in the list starts and ends in, so that they (and those between) stay drawn:
 * scrolling while selecting, or after, does not lose the selection.
 */
export function useKeptSelection(listRef: RefObject<HTMLElement | null>) {
  const [selected, setSelected] = useState<{ from?: string; to?: string } | null>(null);
  useEffect(() => {
    const onSelection = () => {
      const list = listRef.current;
      const selection = document.getSelection();
      if (!list || !selection || selection.isCollapsed) {
        setSelected((was) => (was ? null : was));
        return;
      }
      const from = rowOf(selection.anchorNode, list);
      const to = rowOf(selection.focusNode, list);
      setSelected((was) => {
        if (!from && !to) return was ? null : was;
        return was && was.from === from && was.to === to ? was : { from, to };
      });
    };
    document.addEventListener('selectionchange', onSelection);
    return () => document.removeEventListener('selectionchange', onSelection);
  }, [listRef]);
  return selected;
}
