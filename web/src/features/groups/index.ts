export {
  useContactGroups,
  useContactGroupMemberships,
  useCreateContactGroup,
  useUpdateContactGroup,
  useDeleteContactGroup,
  useReorderContactGroups,
  useBulkUpdateMemberships,
  useContactGroupsRealtime,
  contactGroupKeys,
} from '@/features/groups/contact-group-hooks';
export type {
  ContactGroup,
  ContactMembership,
  ContactGroupOrder,
  MembershipMap,
  UpdateGroupVariables,
} from '@/features/groups/contact-group-hooks';
