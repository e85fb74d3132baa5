import type { CSSProperties, ReactNode } from 'react';
import { PIXEL_FONT_STACK } from '@/lib/fonts';

const MENU_FONT = { fontFamily: PIXEL_FONT_STACK } as const;

/** The raised white box of a drop-down menu. */
export const MENU_BOX: CSSProperties = {
  background: '#fff',
  borderStyle: 'solid',
  borderWidth: 1,
  borderColor: '#DFDFDF #404040 #404040 #DFDFDF',
};

export function MenuItem({
  children,
  onClick,
  trailing,
  onMouseEnter,
  onMouseLeave,
}: {
  children: ReactNode;
  onClick?: () => void;
  trailing?: ReactNode;
  onMouseEnter?: () => void;
  onMouseLeave?: () => void;
}) {
  return (
    <div
      role="menuitem"
      className="relative flex items-center gap-2 px-3 py-1.5 whitespace-nowrap cursor-default hover:bg-[#274997] hover:text-white"
      style={MENU_FONT}
      onClick={onClick}
      onMouseEnter={onMouseEnter}
      onMouseLeave={onMouseLeave}
    >
      <span className="inline-block w-4 shrink-0" />
      <span className="flex-1">{children}</span>
      {trailing}
    </div>
  );
}

export function MenuSeparator() {
  return <div role="separator" className="h-px bg-gray-400" />;
}

/** A menu's name in the menu bar. */
export function MenuLabel({ label, onClick }: { label: string; onClick?: () => void }) {
  return (
    <div
      className="px-3 py-1 cursor-pointer hover:bg-[#245DDA] hover:text-white"
      style={MENU_FONT}
      onClick={onClick}
    >
      {label}
    </div>
  );
}
