export { ContactList } from '@/features/contact-list/ContactList';
export { ContactRow, BotRow } from '@/features/contact-list/rows';
export { ContactRowActionsProvider } from '@/features/contact-list/row-actions';
export { PendingRequestCard } from '@/features/contact-list/PendingRequestCard';
export { GroupHeader, SortableGroup } from '@/features/contact-list/GroupHeader';
export { useBots, botKeys } from '@/features/contact-list/bots';
export * from '@/features/contact-list/contact-list-rules';
