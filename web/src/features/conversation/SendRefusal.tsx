import { DismissButton, InfoIcon } from '@/lib/window';
import { PIXEL_FONT_STACK } from '@/lib/fonts';

/** Height of the refusal line: the message list gives up as much while it shows. */
export const SEND_REFUSAL_HEIGHT = 22;

/**
 * Why the last send failed, at the foot of the conversation box just above the composer: the server's own
 * text, or the connection text. It stays until it is dismissed or no longer holds (a later send, or the
 * connection back).
 */
export function SendRefusal({ reason, onDismiss }: { reason: string | null; onDismiss: () => void }) {
  if (!reason) return null;
  return (
    <div
      role="alert"
      title={reason}
      className="flex items-center gap-2 px-2"
      style={{ height: SEND_REFUSAL_HEIGHT, borderTop: '1px solid #31497C', backgroundColor: '#FFFDDA', fontFamily: PIXEL_FONT_STACK }}
      data-testid="send-refusal"
    >
      <InfoIcon />
      <span className="flex-1 min-w-0 truncate" data-testid="send-refusal-reason">
        {reason}
      </span>
      <DismissButton onClick={onDismiss} />
    </div>
  );
}
