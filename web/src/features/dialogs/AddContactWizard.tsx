import { useState, type KeyboardEvent } from 'react';
import { useSendContactRequest } from '@/features/contacts';
import { ErrorBox, Outcome, PIXEL_FONT, Wizard, errorMessage } from '@/features/dialogs/Wizard';

/** One "@" with no blanks or "@" around it, and a dot with text on both sides after it. */
export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export const EXAMPLE_ADDRESSES = ['example@velmor.com', 'myname@example.net', 'name_123@example.org'] as const;

type Outcome = { kind: 'sent'; address: string } | { kind: 'failed'; address: string; message: string } | null;

/** The sentence of page 2 for a failed request: the two known server texts get their own words. */
export function contactRequestFailureText(address: string, message: string): string | null {
  if (message === 'User with this email not found') {
    return `We can't add ${address} to your contact list because their address isn't associated with a Velmor account.`;
  }
  if (message === 'Contact already exists') return `Contact with email ${address} already exists in your contact list.`;
  return null;
}

export function AddContactWizard() {
  const [page, setPage] = useState<1 | 2>(1);
  const [email, setEmail] = useState('');
  const [outcome, setOutcome] = useState<Outcome>(null);
  const send = useSendContactRequest();
  const busy = send.isPending;
  const trimmed = email.trim();

  const next = () => {
    if (busy || trimmed === '') return;
    setOutcome(null);
    setPage(2);
    if (!EMAIL_PATTERN.test(trimmed)) return;
    send.mutate(trimmed, {
      onSuccess: () => setOutcome({ kind: 'sent', address: trimmed }),
      onError: (error) => {
        console.error('Failed to send contact request:', error);
        setOutcome({ kind: 'failed', address: trimmed, message: errorMessage(error) });
      },
    });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      next();
    }
  };

  let result = null;
  if (outcome?.kind === 'sent') {
    result = <Outcome>We have sent a request to {outcome.address} to add to your contact list.</Outcome>;
  } else if (outcome?.kind === 'failed') {
    const sentence = contactRequestFailureText(outcome.address, outcome.message);
    result = sentence ? <Outcome>{sentence}</Outcome> : <ErrorBox>{outcome.message}</ErrorBox>;
  }

  return (
    <Wizard title="Add a Contact" page={page} busy={busy} nextDisabled={trimmed === ''} onBack={() => setPage(1)} onNext={next}>
      {page === 1 ? (
        <div className="flex flex-col gap-2" style={PIXEL_FONT}>
          <label htmlFor="contact-email">Please type your contact's complete e-mail address</label>
          <input
            id="contact-email"
            type="email"
            autoFocus
            className="focus:border-qiv-blue"
            style={{ width: '100%' }}
            placeholder={EXAMPLE_ADDRESSES[0]}
            value={email}
            disabled={busy}
            onChange={(event) => setEmail(event.target.value)}
            onKeyDown={onKeyDown}
          />
          <div className="flex gap-2">
            <span>Example:</span>
            <div className="flex flex-col">
              {EXAMPLE_ADDRESSES.map((address) => (
                <span key={address}>{address}</span>
              ))}
            </div>
          </div>
        </div>
      ) : (
        result
      )}
    </Wizard>
  );
}
