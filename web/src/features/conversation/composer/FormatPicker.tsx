import { useRef, useState, type CSSProperties, type ReactNode, type RefObject } from 'react';
import { useOutsidePress } from '@/lib/window';
import { TEXT_COLORS, chooseColor, toggleFlag, type Formatting } from '@/features/conversation/composer/composer-logic';

const TILE = 26;

function Tile({
  pressed,
  title,
  onClick,
  children,
  buttonRef,
}: {
  pressed: boolean;
  title: string;
  onClick: () => void;
  children: ReactNode;
  buttonRef?: RefObject<HTMLButtonElement | null>;
}) {
  const style: CSSProperties = {
    width: TILE,
    height: TILE,
    minWidth: 0,
    minHeight: 0,
    padding: 0,
    boxShadow: 'none',
    background: pressed ? '#D8E8F7' : 'white',
    border: `1px solid ${pressed ? '#31497C' : 'transparent'}`,
  };
  return (
    <button ref={buttonRef} type="button" title={title} aria-pressed={pressed} style={style} className="flex flex-col items-center justify-center cursor-pointer" onClick={onClick}>
      {children}
    </button>
  );
}

export function FormatPicker({
  formatting,
  onChange,
  onClose,
}: {
  formatting: Formatting;
  onChange: (formatting: Formatting) => void;
  onClose: () => void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const paletteRef = useRef<HTMLDivElement>(null);
  const colorTileRef = useRef<HTMLButtonElement>(null);
  const [paletteOpen, setPaletteOpen] = useState(false);
  useOutsidePress(true, [ref], onClose, 'any');
  // the colour tile itself toggles the palette, so a press on it is not "outside"
  useOutsidePress(paletteOpen, [paletteRef, colorTileRef], () => setPaletteOpen(false), 'any');

  const pick = (color: string) => {
    onChange(chooseColor(formatting, color));
    setPaletteOpen(false);
  };

  return (
    <div ref={ref} className="absolute bottom-full left-0 z-30 bg-white flex gap-1 p-1" style={{ border: '1px solid #31497C' }} data-testid="format-picker">
      <Tile pressed={formatting.bold === true} title="Bold (Ctrl+B)" onClick={() => onChange(toggleFlag(formatting, 'bold'))}>
        <b>B</b>
      </Tile>
      <Tile pressed={formatting.italic === true} title="Italic (Ctrl+I)" onClick={() => onChange(toggleFlag(formatting, 'italic'))}>
        <i>I</i>
      </Tile>
      <Tile buttonRef={colorTileRef} pressed={paletteOpen || formatting.color !== undefined} title="Text Color" onClick={() => setPaletteOpen((open) => !open)}>
        <span>A</span>
        <span style={{ display: 'block', width: 14, height: 3, backgroundColor: formatting.color ?? '#000000' }} />
      </Tile>
      {paletteOpen && (
        <div ref={paletteRef} className="absolute bottom-full left-0 z-40 bg-white p-1" style={{ border: '1px solid #31497C' }} data-testid="color-palette">
          <div className="grid gap-1" style={{ gridTemplateColumns: `repeat(4, ${TILE}px)` }}>
            {TEXT_COLORS.map((color) => (
              <button
                key={color}
                type="button"
                title={color}
                aria-label={color}
                className="cursor-pointer"
                style={{
                  width: TILE,
                  height: TILE,
                  minWidth: 0,
                  minHeight: 0,
                  padding: 0,
                  boxShadow: 'none',
                  // the whole background: the button look's gradient would otherwise paint over the colour
                  background: color,
                  border: formatting.color === color ? '2px solid #31497C' : '1px solid #ccc',
                }}
                onClick={() => pick(color)}
              />
            ))}
          </div>
          <button type="button" className="w-full mt-1 cursor-pointer" onClick={() => pick('#000000')}>
            Reset to Black
          </button>
        </div>
      )}
    </div>
  );
}
