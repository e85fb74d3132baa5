import { DismissButton, InfoIcon } from '@/lib/window';
import { useFileNoticeStore } from '@/features/files/file-notice';

/** The refusal text of a file that cannot be offered, over the top of the conversation. */
export function FileNotice() {
  const notice = useFileNoticeStore((s) => s.notice);
  const clear = useFileNoticeStore((s) => s.clear);
  if (!notice) return null;
  return (
    <div
      role="alert"
      className="absolute left-1/2 flex items-center gap-2 px-2 py-1 border border-black"
      style={{ top: 62, zIndex: 40, transform: 'translateX(-50%)', backgroundColor: '#FFFDDA', maxWidth: '90%' }}
      data-testid="file-notice"
    >
      <InfoIcon />
      <span>{notice}</span>
      <DismissButton onClick={clear} />
    </div>
  );
}
