import { WINDOW_KINDS, createWindow } from '@/lib/window-utils';

export function openAddContactWindow(): void {
  createWindow('add-contact', '/add-contact.html', WINDOW_KINDS['add-contact']);
}

export function openAddGroupWindow(): void {
  createWindow('add-group', '/add-group.html', WINDOW_KINDS['add-group']);
}
