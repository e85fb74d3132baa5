import { useEffect, useState } from 'react';
import { useBulkUpdateMemberships, useContactGroupMemberships, useContactGroups } from '@/features/groups';
import { WINDOW_EVENTS } from '@/lib/constants';
import { emit } from '@/lib/host/event';
import { ErrorBox, Outcome, PIXEL_FONT, Wizard, errorMessage, readQuery } from '@/features/dialogs/Wizard';

type Result = { ok: true } | { ok: false; message: string } | null;

const query = () => {
  const params = readQuery();
  return { contactId: params.get('contactId'), contactName: params.get('contactName') ?? '' };
};

export function AddToGroupWindow() {
  const [{ contactId, contactName }] = useState(query);
  const groups = useContactGroups();
  const memberships = useContactGroupMemberships();
  const update = useBulkUpdateMemberships();
  const [page, setPage] = useState<1 | 2>(1);
  const [chosen, setChosen] = useState<ReadonlySet<string>>(() => new Set());
  const [result, setResult] = useState<Result>(null);
  const busy = update.isPending;
  const map = memberships.data;

  // The contact's present groups, chosen afresh whenever the membership map changes.
  useEffect(() => {
    if (!map || !contactId) return;
    setChosen(new Set(Object.keys(map).filter((groupId) => map[groupId]?.includes(contactId))));
  }, [map, contactId]);

  const toggle = (groupId: string) =>
    setChosen((previous) => {
      const next = new Set(previous);
      if (next.has(groupId)) next.delete(groupId);
      else next.add(groupId);
      return next;
    });

  const list = groups.data ?? [];
  // Until the contact's present groups are known the choice is not theirs: sending it would take the contact
  // out of every group.
  const mapLoaded = map !== undefined;
  const next = () => {
    if (busy || !contactId || !mapLoaded) return;
    // In list order, so the request does not depend on the order of the clicks.
    const groupIds = [...list.map((g) => g.id).filter((id) => chosen.has(id)), ...[...chosen].filter((id) => !list.some((g) => g.id === id))];
    update.mutate(
      { contactId, groupIds },
      {
        onSuccess: async () => {
          try {
            await emit(WINDOW_EVENTS.UPDATE_GROUPS);
          } catch (error) {
            console.error('Failed to announce the group change:', error);
          }
          setResult({ ok: true });
          setPage(2);
        },
        onError: (error) => {
          console.error('Failed to update group memberships:', error);
          setResult({ ok: false, message: errorMessage(error, '') });
          setPage(2);
        },
      },
    );
  };

  let box;
  if (groups.isLoading) box = <div>Loading groups...</div>;
  else if (list.length === 0)
    box = (
      <div>
        No custom groups available.
        <br />
        Create a group first.
      </div>
    );
  else
    box = list.map((group) => {
      const on = chosen.has(group.id);
      return (
        <div
          key={group.id}
          role="checkbox"
          aria-checked={on}
          className="flex items-center gap-2 cursor-pointer select-none hover:bg-qiv-light-blue"
          style={{ padding: '0.125rem 0.25rem' }}
          onClick={() => toggle(group.id)}
        >
          <span
            className={`inline-flex items-center justify-center ${on ? 'bg-qiv-blue' : 'bg-white'}`}
            style={{ width: 13, height: 13, border: '1px solid #7f9db9', color: '#fff', fontSize: 10, lineHeight: 1 }}
          >
            {on ? '✓' : ''}
          </span>
          <span>{group.name}</span>
        </div>
      );
    });

  return (
    <Wizard title="Add to Group" page={page} busy={busy} nextDisabled={page === 1 && !mapLoaded} onBack={() => setPage(1)} onNext={next}>
      {page === 1 ? (
        <div className="flex flex-col gap-2" style={PIXEL_FONT}>
          <div>
            Select groups for <b>{contactName}</b>:
          </div>
          <div className="bg-white overflow-y-auto" style={{ maxHeight: 250, border: '1px solid #7f9db9', padding: '0.25rem' }}>
            {box}
          </div>
        </div>
      ) : result?.ok ? (
        <Outcome>Groups updated for {contactName}.</Outcome>
      ) : result ? (
        <ErrorBox>Failed to update groups: {result.message}</ErrorBox>
      ) : null}
    </Wizard>
  );
}
