import { PIXEL_FONT_STACK } from '@/lib/fonts';

/**
 * Why the last send failed, just above the composer: the server's own text, or the connection text. It stays
 * until it is dismissed or no longer holds (a later send, or the connection back).
 */
export function SendRefusal({ reason, onDismiss }: { reason: string | null; onDismiss: () => void }) {
  if (!reason) return null;
  return (
    <div
      role="alert"
      className="absolute left-0 right-0 flex items-center gap-2 px-2 py-1 border border-black"
      style={{ bottom: '100%', marginBottom: 4, zIndex: 30, backgroundColor: '#FFFDDA', fontFamily: PIXEL_FONT_STACK }}
      data-testid="send-refusal"
    >
      <img src="/info-icon.png" alt="" style={{ width: 16, height: 16 }} draggable={false} />
      <span className="flex-1 min-w-0">{reason}</span>
      <button
        type="button"
        aria-label="Dismiss"
        className="bg-transparent border-0 cursor-pointer px-1"
        style={{ minWidth: 0, minHeight: 0, boxShadow: 'none' }}
        onClick={onDismiss}
      >
        ×
      </button>
    </div>
  );
}
