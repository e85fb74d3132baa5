export { ContactList } from '@/features/contact-list/ContactList';
export { ContactRow, ContactRowActionsProvider, BotRow, PendingRequestCard } from '@/features/contact-list/rows';
export { GroupHeader, SortableGroup } from '@/features/contact-list/GroupHeader';
export { useBots, botKeys } from '@/features/contact-list/bots';
export * from '@/features/contact-list/contact-list-rules';
