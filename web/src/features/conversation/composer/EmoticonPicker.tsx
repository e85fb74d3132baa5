import { useRef } from 'react';
import { useOutsidePress } from '@/lib/window';
import { EMOTICONS, type Emoticon } from '@/features/emoticons';

export function EmoticonPicker({ onSelect, onClose }: { onSelect: (emoticon: Emoticon) => void; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useOutsidePress(true, [ref], onClose, 'any');
  return (
    <div
      ref={ref}
      className="absolute bottom-full left-0 z-30 bg-white flex flex-col"
      style={{ width: 320, maxHeight: 400, border: '1px solid #31497C' }}
      data-testid="emoticon-picker"
    >
      <div className="overflow-y-auto grid p-1" style={{ maxHeight: 340, gridTemplateColumns: 'repeat(8, minmax(0, 1fr))' }}>
        {EMOTICONS.map((emoticon) => (
          <button
            key={emoticon.id}
            type="button"
            title={`${emoticon.name} (${emoticon.shortcuts[0] ?? ''})`}
            className="flex items-center justify-center p-1 bg-transparent border border-transparent hover:border-[#31497C] cursor-pointer"
            style={{ minWidth: 0, minHeight: 0, boxShadow: 'none' }}
            onClick={() => onSelect(emoticon)}
          >
            <img src={emoticon.imageUrl} alt={emoticon.name} loading="lazy" className="w-5 h-5" draggable={false} />
          </button>
        ))}
      </div>
      <div className="px-2 py-1 text-gray-600 border-t border-gray-200" style={{ fontSize: 10 }}>
        Tip: Hover over an emoticon to see its shortcut
      </div>
    </div>
  );
}
