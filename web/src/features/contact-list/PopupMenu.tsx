import { Fragment, useRef, type MouseEvent as ReactMouseEvent } from 'react';
import { createPortal } from 'react-dom';
import { useOutsidePress } from '@/lib/window';
import { PIXEL_FONT_STACK } from '@/lib/fonts';

export interface MenuItem {
  label: string;
  onSelect: () => void;
}

export interface MenuPosition {
  x: number;
  y: number;
}

const stop = (event: ReactMouseEvent | React.PointerEvent) => event.stopPropagation();

/** A menu at the pointer: closes on a press of any button outside it, and each item closes it before acting. */
export function PopupMenu({ position, items, onClose }: { position: MenuPosition; items: MenuItem[]; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useOutsidePress(true, [ref], onClose, 'any');
  return createPortal(
    <div
      ref={ref}
      role="menu"
      className="fixed bg-white z-50"
      style={{
        left: position.x,
        top: position.y,
        minWidth: 150,
        border: '1px solid #808080',
        boxShadow: '2px 2px 4px rgba(0, 0, 0, 0.3)',
        fontFamily: PIXEL_FONT_STACK,
      }}
      // Presses and clicks in the menu stay here: the header or row behind it must not toggle or drag.
      onClick={stop}
      onPointerDown={stop}
      onMouseDown={stop}
      onDoubleClick={stop}
      onContextMenu={(event) => {
        event.preventDefault();
        event.stopPropagation();
      }}
    >
      {items.map((item, index) => (
        <Fragment key={item.label}>
          {index > 0 && <div style={{ height: 1, background: '#d4d0c8' }} />}
          <div
            role="menuitem"
            className="cursor-pointer whitespace-nowrap hover:bg-qiv-light-blue"
            style={{ padding: '0.25rem 0.75rem' }}
            onClick={() => {
              onClose();
              item.onSelect();
            }}
          >
            {item.label}
          </div>
        </Fragment>
      ))}
    </div>,
    document.body,
  );
}
