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
  contactsKey,
  CONTACTS_KEY,
  isListedContact,
  PENDING_REQUESTS_KEY,
} from '@/features/contacts/contact-hooks';
export type {
  Contact,
  ContactUser,
  ContactStatus,
  BlockVariables,
  PendingContactRequests,
} from '@/features/contacts/contact-hooks';
