import { useState, type CSSProperties } from 'react';
import { useAcceptContactRequest, useDeclineContactRequest, type Contact } from '@/features/contacts';
import { Picture, VERDANA } from '@/features/contact-list/rows';
import { rowName } from '@/features/contact-list/contact-list-rules';

const LINK: CSSProperties = { ...VERDANA, fontWeight: 700, color: '#31497C', cursor: 'pointer', textDecoration: 'underline' };

/** A contact request to the user, with its Accept and Decline links and the reason of a refused answer. */
export function PendingRequestCard({ request }: { request: Contact }) {
  const accept = useAcceptContactRequest();
  const decline = useDeclineContactRequest();
  const [error, setError] = useState<string | null>(null);
  const user = request.contactUser;
  const name = rowName(user);
  const running = accept.isPending || decline.isPending;

  const act = (mutation: typeof accept, log: string) => {
    if (accept.isPending || decline.isPending) return;
    setError(null);
    mutation.mutate(request.id, {
      onError: (failure) => {
        console.error(log, failure);
        setError(failure instanceof Error && failure.message ? failure.message : 'An error occurred');
      },
    });
  };

  return (
    <div data-testid="pending-request" className="flex gap-2" style={{ padding: '0.25rem 0.5rem 0.25rem 1.25rem' }}>
      <Picture name={name} url={user.displayPictureUrl} />
      <div className="flex flex-col min-w-0">
        <span className="font-bold truncate">{name}</span>
        <span className="text-gray-500 truncate" style={{ fontSize: 9 }}>
          {user.email}
        </span>
        <span>wants to add you as a contact</span>
        {error !== null && (
          <div role="alert" style={{ border: '1px solid #c00', background: '#fee', color: '#c00', padding: '0.125rem 0.25rem' }}>
            {error}
          </div>
        )}
        {!running && (
          <div className="flex gap-3">
            <a role="button" style={LINK} onClick={() => act(accept, 'Failed to accept contact request:')}>
              Accept
            </a>
            <a role="button" style={LINK} onClick={() => act(decline, 'Failed to decline contact request:')}>
              Decline
            </a>
          </div>
        )}
      </div>
    </div>
  );
}
