import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode } from 'react';
import { useSortable } from '@dnd-kit/sortable';
import { useUpdateContactGroup } from '@/features/groups';
import { PopupMenu, type MenuPosition } from '@/features/contact-list/PopupMenu';
import { PIXEL_FONT_STACK } from '@/lib/fonts';

export const GROUP_NAME_MAX = 50;

const HEADER_TEXT: CSSProperties = {
  fontFamily: PIXEL_FONT_STACK,
  fontWeight: 700,
  color: '#00005D',
};

const CUT_TITLE: CSSProperties = { display: 'inline-block', overflow: 'hidden', textOverflow: 'ellipsis', verticalAlign: 'bottom' };

export interface GroupHeaderProps {
  groupId: string;
  title: string;
  count: number;
  isCollapsed: boolean;
  onToggle: () => void;
  isCustomGroup?: boolean;
  /** Opens the delete confirmation for this group (custom groups only). */
  onDelete?: () => void;
}

const charCount = (text: string) => Array.from(text).length;

export function GroupHeader({ groupId, title, count, isCollapsed, onToggle, isCustomGroup = false, onDelete }: GroupHeaderProps) {
  const [menu, setMenu] = useState<MenuPosition | null>(null);
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(title);
  const update = useUpdateContactGroup();
  // Set while a save is running or after Escape, so the blur that follows does not save again.
  const settled = useRef(false);
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (!editing) return;
    inputRef.current?.focus();
    inputRef.current?.select();
  }, [editing]);

  const startRename = () => {
    settled.current = false;
    setDraft(title);
    setEditing(true);
  };

  const save = () => {
    if (settled.current) return;
    const name = draft.trim();
    if (name === '') return;
    if (name === title) {
      settled.current = true;
      setEditing(false);
      return;
    }
    settled.current = true;
    update.mutate(
      { groupId, data: { name } },
      {
        onSuccess: () => setEditing(false),
        onError: () => {
          settled.current = false;
        },
      },
    );
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    // Keys typed here belong to the editor, not to the draggable block around it.
    event.stopPropagation();
    if (event.key === 'Enter') {
      event.preventDefault();
      save();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      settled.current = true;
      setDraft(title);
      setEditing(false);
    }
  };

  return (
    <div
      data-testid={`group-header-${groupId}`}
      className="flex items-center gap-1 min-w-0 cursor-pointer select-none"
      style={{ padding: '0.25rem 0.5rem' }}
      onClick={onToggle}
      onContextMenu={(event) => {
        event.preventDefault();
        if (!isCustomGroup) return;
        event.stopPropagation();
        setMenu({ x: event.clientX, y: event.clientY });
      }}
    >
      <img src={isCollapsed ? '/group-plus.png' : '/group-minus.png'} alt="" draggable={false} />
      {editing ? (
        <input
          type="text"
          aria-label="Group name"
          ref={inputRef}
          value={draft}
          onClick={(event) => event.stopPropagation()}
          onPointerDown={(event) => event.stopPropagation()}
          onChange={(event) => {
            if (charCount(event.target.value) <= GROUP_NAME_MAX) setDraft(event.target.value);
          }}
          onKeyDown={onKeyDown}
          onBlur={save}
          style={{ ...HEADER_TEXT, fontWeight: 400, color: '#000' }}
        />
      ) : (
        // A long name is cut with an ellipsis and the count stays in view; both stay inline, so that the line
        // still reads as one text ("Work (4)").
        <span className="flex-1 min-w-0 whitespace-nowrap overflow-hidden" style={HEADER_TEXT} title={title}>
          <span style={{ ...CUT_TITLE, maxWidth: `calc(100% - ${String(count).length + 3}ch)` }}>{title}</span> ({count})
        </span>
      )}
      {menu && (
        <PopupMenu
          position={menu}
          onClose={() => setMenu(null)}
          items={[
            { label: 'Rename', onSelect: startRename },
            { label: 'Delete', onSelect: () => onDelete?.() },
          ]}
        />
      )}
    </div>
  );
}

export interface SortableGroupProps extends Omit<GroupHeaderProps, 'groupId'> {
  id: string;
  groupId: string;
  children?: ReactNode;
}

/** A custom group's header and rows as one draggable block. */
export function SortableGroup({ id, children, ...header }: SortableGroupProps) {
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id });
  const style: CSSProperties = {
    transform: transform ? `translate3d(${Math.round(transform.x)}px, ${Math.round(transform.y)}px, 0)` : undefined,
    transition,
    opacity: isDragging ? 0.5 : 1,
    cursor: isDragging ? 'grabbing' : 'grab',
  };
  return (
    <div ref={setNodeRef} style={style} data-testid={`sortable-group-${id}`} {...attributes} {...listeners}>
      <GroupHeader {...header} />
      {!header.isCollapsed && children}
    </div>
  );
}
