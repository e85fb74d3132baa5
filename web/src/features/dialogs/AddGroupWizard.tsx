import { useState, type KeyboardEvent } from 'react';
import { useCreateContactGroup } from '@/features/groups';
import { WINDOW_EVENTS } from '@/lib/constants';
import { emit } from '@/lib/host/event';
import { Outcome, PIXEL_FONT, Wizard, charCount, errorMessage } from '@/features/dialogs/Wizard';

export const GROUP_NAME_MAX = 50;

type Result = { ok: true; name: string } | { ok: false; name: string; message: string } | null;

export function AddGroupWizard() {
  const [page, setPage] = useState<1 | 2>(1);
  const [name, setName] = useState('');
  const [result, setResult] = useState<Result>(null);
  const create = useCreateContactGroup();
  const busy = create.isPending;
  const trimmed = name.trim();

  const next = () => {
    if (busy || trimmed === '') return;
    const shown = name;
    setResult(null);
    setPage(2);
    if (charCount(trimmed) > GROUP_NAME_MAX) return;
    create.mutate(
      { name: trimmed },
      {
        onSuccess: async () => {
          try {
            await emit(WINDOW_EVENTS.ADD_GROUP);
          } catch (error) {
            console.error('Failed to announce the new group:', error);
          }
          setResult({ ok: true, name: shown });
        },
        onError: (error) => setResult({ ok: false, name: shown, message: errorMessage(error) }),
      },
    );
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      next();
    }
  };

  return (
    <Wizard title="Create a New Group" page={page} busy={busy} nextDisabled={trimmed === ''} onBack={() => setPage(1)} onNext={next}>
      {page === 1 ? (
        <div className="flex flex-col gap-2" style={PIXEL_FONT}>
          <label htmlFor="group-name">Group Name</label>
          <input
            id="group-name"
            type="text"
            autoFocus
            className="focus:border-qiv-blue"
            style={{ width: '100%' }}
            placeholder="Enter group name"
            value={name}
            disabled={busy}
            onChange={(event) => {
              // A change that would make the name too long is refused whole: the field keeps its text.
              if (charCount(event.target.value) <= GROUP_NAME_MAX) setName(event.target.value);
            }}
            onKeyDown={onKeyDown}
          />
          <span className="text-gray-600">Maximum 50 characters</span>
        </div>
      ) : result?.ok ? (
        <Outcome>New group {result.name} added to your contact list.</Outcome>
      ) : result ? (
        <Outcome>
          We can't add {result.name} to your contact list. {result.message}.
        </Outcome>
      ) : null}
    </Wizard>
  );
}
