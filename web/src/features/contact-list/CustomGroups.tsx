import { memo } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { DndContext, KeyboardSensor, PointerSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from '@dnd-kit/core';
import { SortableContext, sortableKeyboardCoordinates, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { contactGroupKeys, useReorderContactGroups, type ContactGroup } from '@/features/groups';
import { SortableGroup } from '@/features/contact-list/GroupHeader';
import { ContactRows } from '@/features/contact-list/section-rows';
import { reorderAfterDrop, type CustomGroupSection } from '@/features/contact-list/contact-list-rules';

interface CustomGroupsProps {
  groups: readonly CustomGroupSection[];
  unread: Readonly<Record<string, number>>;
  isCollapsed: (key: string) => boolean;
  onToggle: (key: string) => void;
  onDelete: (group: ContactGroup) => void;
}

/** The user's own groups, in their order, each a block that can be dragged to another place. */
export const CustomGroups = memo(function CustomGroups({ groups, unread, isCollapsed, onToggle, onDelete }: CustomGroupsProps) {
  const queryClient = useQueryClient();
  const reorder = useReorderContactGroups();
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 8 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const onDragEnd = ({ active, over }: DragEndEvent) => {
    const orders = reorderAfterDrop(
      queryClient.getQueryData<ContactGroup[]>(contactGroupKeys.lists),
      active ? String(active.id) : null,
      over ? String(over.id) : null,
    );
    if (orders) reorder.mutate(orders);
  };

  return (
    <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
      <SortableContext items={groups.map(({ group }) => group.id)} strategy={verticalListSortingStrategy}>
        {groups.map(({ group, members }) => (
          <SortableGroup
            key={group.id}
            id={group.id}
            groupId={group.id}
            title={group.name}
            count={members.length}
            isCollapsed={isCollapsed(group.id)}
            onToggle={() => onToggle(group.id)}
            isCustomGroup
            onDelete={() => onDelete(group)}
          >
            <ContactRows contacts={members} unread={unread} />
          </SortableGroup>
        ))}
      </SortableContext>
    </DndContext>
  );
});
