// Places in the main window that later features fill. Until they exist these render nothing: the main window
// shows no stand-in for a contact list, an AI panel or background listeners that are not built.
import { useEffect, type ReactNode } from 'react';
import { useProfileSubscription } from '@/features/profile';
import { AiChatPanel } from '@/features/ai';
import { GlobalMessageListener, OutboxRelay } from '@/features/messages';
import { CallEventsListener } from '@/features/calls';
import { ContactList } from '@/features/contact-list';
import { useFileUploadStore } from '@/features/files';

/** The main window's background work (message, call and upload listeners, the outbox relay) mounts here. */
export function MainWindowBackground(): ReactNode {
  return (
    <>
      <GlobalMessageListener />
      <OutboxRelay />
      <CallEventsListener />
      <UploadRelay />
    </>
  );
}

/** Uploads the files offered from conversation windows, signed in or not. */
function UploadRelay(): null {
  useEffect(() => useFileUploadStore.getState().initializeMainWindow(), []);
  return null;
}

/** The own-profile realtime subscription mounts here. */
export function ProfileSubscription(): ReactNode {
  useProfileSubscription();
  return null;
}

/** The contact list (Contacts tab) mounts here. */
export function ContactListSlot() {
  return <ContactList />;
}

/** The AI assistant panel (AI tab) mounts here. */
export function AiPanelSlot() {
  return (
    <div className="flex flex-col flex-1 min-h-0" data-slot="ai-panel">
      <AiChatPanel />
    </div>
  );
}
