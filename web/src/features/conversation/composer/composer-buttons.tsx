import type { RefObject } from 'react';
import { PIXEL_FONT_STACK } from '@/lib/fonts';

const PIXEL_FONT = { fontFamily: PIXEL_FONT_STACK } as const;

/** A flat button of the composer's tool strip: an icon and an optional label. */
export function StripButton({
  icon,
  label,
  title,
  onClick,
  disabled = false,
  buttonRef,
}: {
  icon: string;
  label?: string;
  title: string;
  onClick: () => void;
  disabled?: boolean;
  buttonRef?: RefObject<HTMLButtonElement | null>;
}) {
  return (
    <button
      ref={buttonRef}
      type="button"
      title={title}
      aria-label={title}
      aria-disabled={disabled ? true : undefined}
      className="flex items-center gap-1 px-1 bg-transparent border-0 cursor-pointer"
      style={{ minWidth: 0, minHeight: 0, boxShadow: 'none', opacity: disabled ? 0.5 : 1, ...PIXEL_FONT }}
      onClick={() => {
        if (!disabled) onClick();
      }}
    >
      <img src={icon} alt="" style={{ width: 20, height: 20 }} draggable={false} />
      {label && <span>{label}</span>}
    </button>
  );
}

/** A tab of the composer's footer ("Handwrite", "Type"). */
export function ModeTab({ selected, label, onClick }: { selected: boolean; label: string; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={onClick}
      className="px-2 cursor-pointer"
      style={{
        minWidth: 0,
        minHeight: 0,
        boxShadow: selected ? 'inset 0 -3px 0 #F7C600' : 'none',
        background: selected ? '#FFFFFF' : '#e6eef3',
        border: '1px solid #31497C',
        borderTop: selected ? 'none' : '1px solid #31497C',
        ...PIXEL_FONT,
      }}
    >
      {label}
    </button>
  );
}
