import { useCallback, useEffect, useReducer, useRef } from 'react';
import type { Message } from '@/features/messages';

/**
 * The drawn heights of the messages. Drawn rows report their heights; a change counts up `measured`, so that
 * the offsets are worked out again. Heights of messages no longer held are forgotten.
 */
export function useRowHeights(messages: readonly Message[]) {
  const heights = useRef(new Map<string, number>());
  const [measured, remeasure] = useReducer((n: number) => n + 1, 0);
  const rowObserver = useRef<ResizeObserver | null>(null);

  const observer = useCallback(() => {
    if (!rowObserver.current && typeof ResizeObserver !== 'undefined') {
      rowObserver.current = new ResizeObserver((entries) => {
        let changed = false;
        for (const entry of entries) {
          const target = entry.target as HTMLElement;
          const id = target.dataset.row;
          const height = entry.borderBoxSize?.[0]?.blockSize ?? target.offsetHeight;
          if (!id || !(height > 0) || heights.current.get(id) === height) continue;
          heights.current.set(id, height);
          changed = true;
        }
        if (changed) remeasure();
      });
    }
    return rowObserver.current;
  }, []);

  const observeRow = useCallback(
    (element: HTMLDivElement | null) => {
      if (!element) return undefined;
      observer()?.observe(element);
      return () => rowObserver.current?.unobserve(element);
    },
    [observer],
  );

  useEffect(
    () => () => {
      rowObserver.current?.disconnect();
      rowObserver.current = null;
    },
    [],
  );

  useEffect(() => {
    if (heights.current.size <= 2 * messages.length + 100) return;
    const held = new Set(messages.map((message) => message.id));
    for (const id of heights.current.keys()) if (!held.has(id)) heights.current.delete(id);
  }, [messages]);

  return { heights, measured, observeRow };
}
