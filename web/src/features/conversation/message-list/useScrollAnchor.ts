import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import type { Message } from '@/features/messages';
import { findAnchor, type Anchor } from '@/features/conversation/message-list/anchor';

/** Within this many pixels of the end the list counts as scrolled to the bottom. */
const BOTTOM_SLACK_PX = 8;

export const isAtBottom = (list: HTMLElement) => list.scrollHeight - list.scrollTop - list.clientHeight <= BOTTOM_SLACK_PX;

interface Drawn {
  messages: readonly Message[];
  offsets: Float64Array;
}

interface Options {
  listRef: RefObject<HTMLDivElement | null>;
  contentRef: RefObject<HTMLDivElement | null>;
  rowsRef: RefObject<HTMLDivElement | null>;
  atNewest: boolean;
  /** Called after each scroll the list sees. */
  onScrolled: () => void;
}

/**
 * Keeps the list's place: at the bottom while the user is there (content that grows under it is followed), else
 * at the first message in view, wherever messages come, go or change height above it. The user's own scrolling
 * always wins: a place taken before a scroll the list has not seen yet is taken again, not restored.
 */
export function useScrollAnchor({ listRef, contentRef, rowsRef, atNewest, onScrolled }: Options) {
  // Whether the user is at the bottom of the list: then it stays there while its content grows (a picture
  // that loads, the presence banner), not only when a message comes.
  const atBottom = useRef(true);
  // The scroll position as last seen or set here: a scroll event above it was the user going up.
  const lastTop = useRef(0);
  const anchor = useRef<Anchor | null>(null);
  const drawn = useRef<Drawn>({ messages: [], offsets: new Float64Array(1) });
  const [viewport, setViewport] = useState({ top: 0, height: 0, bottom: true });
  const atNewestRef = useRef(atNewest);
  atNewestRef.current = atNewest;

  const scrollToEnd = useCallback((list: HTMLElement) => {
    list.scrollTop = list.scrollHeight;
    lastTop.current = list.scrollTop;
  }, []);

  const captureAnchor = useCallback(() => {
    const list = listRef.current;
    const rows = rowsRef.current;
    if (list && rows) anchor.current = findAnchor(list, rows, drawn.current.messages, drawn.current.offsets);
  }, [listRef, rowsRef]);

  // What a scroll tells: whether the list is still at its bottom, and which message is now first in view.
  const seeScroll = useCallback(
    (list: HTMLElement) => {
      // Only the user leaves the bottom, by scrolling up: content that grows under a list at its bottom
      // (a picture that loads) moves the end away without the list moving, and the list follows it.
      const top = list.scrollTop;
      if (!atNewestRef.current) atBottom.current = false;
      else if (isAtBottom(list)) atBottom.current = true;
      else if (top < lastTop.current - 1) atBottom.current = false;
      lastTop.current = top;
      captureAnchor();
    },
    [captureAnchor],
  );

  // The engine sends a scroll's event with its next frame: a drawing (a click's page of history) or a size
  // change may come first. The list then takes the scroll as its event would have, so that the user's scroll
  // is not undone by a place taken before it.
  const seeUnseenScroll = useCallback(
    (list: HTMLElement) => {
      if (Math.abs(list.scrollTop - lastTop.current) >= 1) seeScroll(list);
    },
    [seeScroll],
  );

  useEffect(() => {
    const list = listRef.current;
    const content = contentRef.current;
    if (!list || !content) return undefined;
    let frame = 0;
    const readViewport = () => {
      frame = 0;
      const bottom = atBottom.current;
      setViewport((view) =>
        view.top === list.scrollTop && view.height === list.clientHeight && view.bottom === bottom
          ? view
          : { top: list.scrollTop, height: list.clientHeight, bottom },
      );
    };
    lastTop.current = list.scrollTop;
    const onScroll = () => {
      seeScroll(list);
      if (!frame) frame = requestAnimationFrame(readViewport);
      onScrolled();
    };
    readViewport();
    list.addEventListener('scroll', onScroll, { passive: true });
    const follow =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(() => {
            seeUnseenScroll(list);
            if (atBottom.current) scrollToEnd(list);
            readViewport();
          });
    follow?.observe(content);
    follow?.observe(list);
    return () => {
      list.removeEventListener('scroll', onScroll);
      follow?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [listRef, contentRef, seeScroll, seeUnseenScroll, onScrolled, scrollToEnd]);

  /** The top of the view in px from the first message, as this drawing is to show it. */
  const viewTop = (messages: readonly Message[], offsets: Float64Array, indexOf: ReadonlyMap<string, number>) => {
    // Read against the drawing still shown, before this one takes its place.
    if (listRef.current) seeUnseenScroll(listRef.current);
    drawn.current = { messages, offsets };
    const total = offsets[messages.length]!;
    if (atBottom.current) return total - viewport.height;
    const at = anchor.current ? indexOf.get(anchor.current.id) : undefined;
    if (at !== undefined) return offsets[at]! - anchor.current!.delta;
    return viewport.top - (rowsRef.current?.offsetTop ?? 0);
  };

  /** After each drawing: the bottom stays the bottom; otherwise the anchor message stays where it was seen. */
  const keepPlace = () => {
    const list = listRef.current;
    if (!list || viewport.height === 0) return;
    if (atBottom.current) {
      if (!isAtBottom(list)) scrollToEnd(list);
      return;
    }
    const kept = anchor.current;
    if (!kept) return;
    if (Math.abs(list.scrollTop - kept.scrollTop) >= 1) {
      // The user scrolled after the place was taken, and the scroll event has not come yet: the view is where
      // the user put it. Its rows are drawn once the new position is read.
      captureAnchor();
      setViewport((view) => (view.top === list.scrollTop ? view : { ...view, top: list.scrollTop }));
      return;
    }
    const row = rowsRef.current?.querySelector<HTMLElement>(`[data-row="${CSS.escape(kept.id)}"]`);
    if (!row) {
      captureAnchor();
      return;
    }
    const moved = row.getBoundingClientRect().top - list.getBoundingClientRect().top - kept.delta;
    if (Math.abs(moved) < 1) return;
    list.scrollTop += moved;
    lastTop.current = list.scrollTop;
    kept.scrollTop = list.scrollTop;
  };

  return { atBottom, scrollToEnd, viewport, viewTop, keepPlace };
}
