import { useAuthStore } from '@/lib/auth-store';
import { useConnectionLost } from '@/lib/connection-state';
import { InfoIcon } from '@/lib/window/InfoLine';

export const CONNECTION_LOST_TEXT = 'Connection lost. Reconnecting...';

/** The strip a signed-in window shows while its connection is lost; nothing otherwise. */
export function ConnectionStrip() {
  const lost = useConnectionLost();
  const signedIn = useAuthStore((s) => s.isAuthenticated);
  if (!lost || !signedIn) return null;
  return (
    <div
      role="status"
      aria-live="polite"
      data-testid="connection-strip"
      className="flex items-center gap-2 shrink-0"
      style={{
        padding: '2px 6px',
        background: '#FFFFE1',
        borderTop: '1px solid #FFFFFF',
        borderBottom: '1px solid #ACA899',
        color: '#000',
      }}
    >
      <InfoIcon />
      <span>{CONNECTION_LOST_TEXT}</span>
    </div>
  );
}
