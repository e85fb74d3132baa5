/** The information icon at the head of an XP information line. */
export function InfoIcon() {
  return <img src="/info-icon.png" alt="" style={{ width: 16, height: 16 }} draggable={false} />;
}

/** The flat "×" that closes an information line. */
export function DismissButton({ onClick }: { onClick: () => void }) {
  return (
    <button
      type="button"
      aria-label="Dismiss"
      className="bg-transparent border-0 cursor-pointer px-1"
      style={{ minWidth: 0, minHeight: 0, boxShadow: 'none' }}
      onClick={onClick}
    >
      ×
    </button>
  );
}
