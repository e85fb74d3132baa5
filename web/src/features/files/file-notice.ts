import { create } from 'zustand';

/** How long a refusal text stays. */
export const FILE_NOTICE_MS = 8000;

interface FileNoticeState {
  notice: string | null;
  clear(): void;
}

let timer: ReturnType<typeof setTimeout> | null = null;

/** The text of the last refused file of this window, shown until dismissed or for a few seconds. */
export const useFileNoticeStore = create<FileNoticeState>((set) => ({
  notice: null,
  clear: () => {
    if (timer) clearTimeout(timer);
    timer = null;
    set({ notice: null });
  },
}));

export function showFileNotice(text: string): void {
  if (timer) clearTimeout(timer);
  useFileNoticeStore.setState({ notice: text });
  timer = setTimeout(() => useFileNoticeStore.getState().clear(), FILE_NOTICE_MS);
}
