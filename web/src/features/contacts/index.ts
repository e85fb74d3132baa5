export {
  useContacts,
  usePendingContactRequests,
  useContactsRealtime,
  useSendContactRequest,
  useAcceptContactRequest,
  useDeclineContactRequest,
  useRemoveContact,
  useBlockContact,
  useUnblockContact,
  contactDisplayName,
  contactKeys,
  isListedContact,
} from '@/features/contacts/contact-hooks';
export type {
  Contact,
  ContactUser,
  ContactStatus,
  BlockVariables,
  PendingContactRequests,
} from '@/features/contacts/contact-hooks';
