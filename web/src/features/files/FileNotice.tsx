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
      <img src="/info-icon.png" alt="" style={{ width: 16, height: 16 }} draggable={false} />
      <span>{notice}</span>
      <button
        type="button"
        aria-label="Dismiss"
        className="bg-transparent border-0 cursor-pointer px-1"
        style={{ minWidth: 0, minHeight: 0, boxShadow: 'none' }}
        onClick={clear}
      >
        ×
      </button>
    </div>
  );
}
