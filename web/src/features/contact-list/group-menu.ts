// What a custom group's menu starts beyond the header itself: the delete confirmation and its answer, and
// the group dialogs' reports that the groups changed.
import { useCallback, useRef } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { contactGroupKeys, useDeleteContactGroup, type ContactGroup } from '@/features/groups';
import { WINDOW_EVENTS } from '@/lib/constants';
import { openConfirmation } from '@/lib/window-utils';
import { refreshQueries } from '@/lib/query-refresh';
import { thisWindow, useHostEvent } from '@/lib/host/use-host-event';
import { deleteGroupDescription } from '@/features/contact-list/contact-list-rules';

/** Listens for the group windows' answers while mounted; answers the Delete item's action. */
export function useGroupMenu(): { askDelete: (group: ContactGroup) => void } {
  const queryClient = useQueryClient();
  const deleteGroup = useDeleteContactGroup();

  // The group a waiting delete confirmation names. Only one confirmation window exists at a time, so the
  // one opened last is the one whose OK can arrive; a confirmation that could not be opened changes nothing.
  const pendingDelete = useRef<string | null>(null);
  const askDelete = useCallback((group: ContactGroup) => {
    const win = openConfirmation('Delete Group', deleteGroupDescription(group.name), 'delete-group');
    void win.once('created', () => {
      pendingDelete.current = group.id;
    });
  }, []);

  useHostEvent<unknown>(thisWindow('delete-group'), () => {
    const groupId = pendingDelete.current;
    pendingDelete.current = null;
    if (groupId) deleteGroup.mutate(groupId);
  }, '"delete-group"');
  useHostEvent<unknown>(thisWindow(WINDOW_EVENTS.ADD_GROUP), () => {
    void refreshQueries(queryClient, { queryKey: contactGroupKeys.lists });
  }, WINDOW_EVENTS.ADD_GROUP);
  useHostEvent<unknown>(thisWindow(WINDOW_EVENTS.UPDATE_GROUPS), () => {
    void refreshQueries(queryClient, { queryKey: contactGroupKeys.lists });
    void refreshQueries(queryClient, { queryKey: contactGroupKeys.memberships });
  }, WINDOW_EVENTS.UPDATE_GROUPS);

  return { askDelete };
}
