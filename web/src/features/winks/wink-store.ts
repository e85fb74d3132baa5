import { create } from 'zustand';

export interface WinkEntry {
  /** The wink message's id. */
  id: string;
  url: string;
  type: string;
}

interface WinkState {
  winkQueue: WinkEntry[];
  currentWink: WinkEntry | null;
  addWink(wink: WinkEntry): void;
  removeCurrentWink(): void;
  processQueue(): void;
}

/**
 * How many winks wait at most. Each plays for 5 s, so a contact sending winks faster than that would
 * otherwise keep the window covered for hours; winks beyond this are not played (they stay in the list).
 */
export const WINK_QUEUE_LIMIT = 10;

/** The winks of this window waiting to play, oldest first, and the one playing. */
export const useWinkStore = create<WinkState>((set) => ({
  winkQueue: [],
  currentWink: null,
  addWink: (wink) =>
    set((s) => {
      if (!s.currentWink) return { currentWink: wink };
      return s.winkQueue.length < WINK_QUEUE_LIMIT ? { winkQueue: [...s.winkQueue, wink] } : {};
    }),
  removeCurrentWink: () =>
    set((s) => {
      const [next, ...rest] = s.winkQueue;
      return next ? { currentWink: next, winkQueue: rest } : { currentWink: null };
    }),
  processQueue: () =>
    set((s) => {
      if (s.currentWink || s.winkQueue.length === 0) return {};
      const [next, ...rest] = s.winkQueue;
      return { currentWink: next ?? null, winkQueue: rest };
    }),
}));

/** The wink entry of an inserted message (kind "wink" with a `winkUrl`), else null. */
export function winkOfMessage(message: { id: string; messageType: string; metadata?: Record<string, unknown> }): WinkEntry | null {
  if (message.messageType !== 'wink') return null;
  const url = message.metadata?.winkUrl;
  if (typeof url !== 'string' || url === '') return null;
  const type = message.metadata?.winkType;
  return { id: message.id, url, type: typeof type === 'string' && type !== '' ? type : 'gif' };
}
