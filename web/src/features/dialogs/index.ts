export { AddContactWizard, EMAIL_PATTERN, contactRequestFailureText } from '@/features/dialogs/AddContactWizard';
export { AddGroupWizard, GROUP_NAME_MAX } from '@/features/dialogs/AddGroupWizard';
export { AddToGroupWindow } from '@/features/dialogs/AddToGroupWindow';
export { RemoveContactWindow, CLOSE_AFTER_REMOVAL_MS } from '@/features/dialogs/RemoveContactWindow';
export { AlertDialogWindow } from '@/features/dialogs/AlertDialogWindow';
