import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { emit } from '@/lib/host/event';
import { AddContactWizard, AddGroupWizard, AddToGroupWindow, AlertDialogWindow, RemoveContactWindow } from '@/features/dialogs';
import { makeClient } from '../contacts/fakes';

const fakes = await vi.hoisted(async () => (await import('../contacts/fakes')).createFakes());
const close = vi.hoisted(() => vi.fn(async () => undefined));
vi.mock('@/lib/api-client', () => fakes.apiModule);
vi.mock('@/lib/backend-client', () => ({ backendClient: fakes.backendClient }));
vi.mock('@/lib/host/event', () => ({ emit: vi.fn(async () => undefined), listen: vi.fn(async () => () => undefined) }));
vi.mock('@/lib/host/window', () => ({
  HostWindow: class {},
  getCurrentWindow: () => ({ close, minimize: vi.fn(), maximize: vi.fn(), isMaximized: vi.fn(), startDragging: vi.fn() }),
}));

function show(node: ReactNode, search = '', client = makeClient()) {
  window.history.replaceState(null, '', `/page.html${search}`);
  return render(<QueryClientProvider client={client}>{node}</QueryClientProvider>);
}
const button = (name: string) => screen.getByRole('button', { name });

vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  fakes.reset();
  close.mockClear();
  vi.mocked(emit).mockReset().mockResolvedValue(undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('Add a Contact', () => {
  it('keeps Next disabled for a blank address; Back is disabled on page 1', async () => {
    show(<AddContactWizard />);
    expect(button('Next')).toBeDisabled();
    await userEvent.type(screen.getByLabelText(/complete e-mail address/), '   ');
    expect(button('Next')).toBeDisabled();
    expect(button('Back')).toBeDisabled();
  });

  it.each(['someone@example', 'two@@example.com', 'a b@example.com'])('"%s" moves to page 2 and sends nothing; Finish closes', async (address) => {
    show(<AddContactWizard />);
    await userEvent.type(screen.getByLabelText(/complete e-mail address/), `${address}{Enter}`);
    expect(button('Finish')).toBeEnabled();
    expect(screen.queryByTestId('outcome')).toBeNull();
    expect(fakes.calls).toEqual([]);
    await userEvent.click(button('Finish'));
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('a sent request names the trimmed address; Back keeps the input', async () => {
    fakes.setRoute(() => ({ success: true, data: { contact: {} } }));
    show(<AddContactWizard />);
    await userEvent.type(screen.getByLabelText(/complete e-mail address/), '  bob@example.com ');
    await userEvent.click(button('Next'));
    expect(await screen.findByTestId('outcome')).toHaveTextContent('We have sent a request to bob@example.com to add to your contact list.');
    expect(fakes.calls[0]).toMatchObject({ path: '/api/contacts/request', body: { contactEmail: 'bob@example.com' } });
    await userEvent.click(button('Back'));
    expect(screen.getByLabelText(/complete e-mail address/)).toHaveValue('bob@example.com');
  });

  it.each([
    ['User with this email not found', "We can't add bob@example.com to your contact list because their address isn't associated with a Velmor account.", 'outcome'],
    ['Contact already exists', 'Contact with email bob@example.com already exists in your contact list.', 'outcome'],
    ['Something else broke', 'Something else broke', 'alert'],
  ])('the failure "%s" reads as its sentence', async (serverText, sentence, where) => {
    fakes.setRoute(() => ({ success: false, error: serverText }));
    show(<AddContactWizard />);
    await userEvent.type(screen.getByLabelText(/complete e-mail address/), 'bob@example.com{Enter}');
    const shown = where === 'alert' ? await screen.findByRole('alert') : await screen.findByTestId('outcome');
    expect(shown).toHaveTextContent(sentence);
    expect(console.error).toHaveBeenCalledWith('Failed to send contact request:', new Error(serverText));
  });
});

describe('Create a New Group', () => {
  const field = () => screen.getByPlaceholderText('Enter group name');

  it('refuses a change that makes the name longer than 50 characters, typed or pasted', async () => {
    show(<AddGroupWizard />);
    const fifty = 'x'.repeat(50);
    fireEvent.change(field(), { target: { value: fifty } });
    expect(field()).toHaveValue(fifty);
    await userEvent.type(field(), 'y');
    expect(field()).toHaveValue(fifty);
    fireEvent.change(field(), { target: { value: 'z'.repeat(51) } });
    expect(field()).toHaveValue(fifty);
  });

  it('a name of blanks only keeps Next disabled', async () => {
    show(<AddGroupWizard />);
    await userEvent.type(field(), '    ');
    expect(button('Next')).toBeDisabled();
  });

  it('creates the trimmed name, announces ADD_GROUP, then names the field text', async () => {
    fakes.setRoute(() => ({ success: true, data: { group: { id: 'g', name: 'Work', displayOrder: 0 } } }));
    show(<AddGroupWizard />);
    await userEvent.type(field(), ' Work {Enter}');
    expect(await screen.findByTestId('outcome')).toHaveTextContent('New group Work added to your contact list.');
    expect(fakes.calls[0]).toMatchObject({ path: '/api/contact-groups', method: 'POST', body: { name: 'Work' } });
    expect(emit).toHaveBeenCalledWith('ADD_GROUP');
  });

  it('a failure names the group and the error', async () => {
    fakes.setRoute(() => ({ success: false, error: 'Group limit reached' }));
    show(<AddGroupWizard />);
    await userEvent.type(field(), 'Work{Enter}');
    expect(await screen.findByTestId('outcome')).toHaveTextContent("We can't add Work to your contact list. Group limit reached.");
    expect(emit).not.toHaveBeenCalled();
  });
});

describe('Add to Group', () => {
  const groups = [
    { id: 'g1', name: 'Family', displayOrder: 0 },
    { id: 'g2', name: 'Work', displayOrder: 1 },
  ];
  const route = (memberships: Array<{ groupId: string; contactId: string }>, update: { success: boolean; data?: unknown; error?: string }) =>
    fakes.setRoute((path) => {
      if (path === '/api/contact-groups') return { success: true, data: { groups } };
      if (path === '/api/contact-groups/memberships') return { success: true, data: { memberships } };
      return update;
    });

  it('starts with the contact’s groups chosen and sends the new choice', async () => {
    route([{ groupId: 'g2', contactId: 'c1' }, { groupId: 'g1', contactId: 'other' }], { success: true, data: { memberships: [] } });
    show(<AddToGroupWindow />, '?contactId=c1&contactName=Bob%20%26%20Co');
    expect(screen.getByText('Bob & Co')).toBeInTheDocument();
    const work = await screen.findByRole('checkbox', { name: /Work/ });
    await waitFor(() => expect(work).toHaveAttribute('aria-checked', 'true'));
    expect(screen.getByRole('checkbox', { name: /Family/ })).toHaveAttribute('aria-checked', 'false');
    await userEvent.click(screen.getByText('Family'));
    await userEvent.click(button('Next'));
    expect(await screen.findByTestId('outcome')).toHaveTextContent('Groups updated for Bob & Co.');
    expect(fakes.calls.find((c) => c.method === 'PUT')).toEqual({
      path: '/api/contact-groups/contacts/bulk-update',
      method: 'PUT',
      body: { contactId: 'c1', groupIds: ['g1', 'g2'] },
    });
    expect(emit).toHaveBeenCalledWith('UPDATE_GROUPS');
  });

  it('a contact in no group opens with nothing chosen and Next sends an empty list; a failure shows the server text', async () => {
    route([], { success: false, error: 'Contact not found' });
    show(<AddToGroupWindow />, '?contactId=c1&contactName=Bob');
    await screen.findByRole('checkbox', { name: /Work/ });
    expect(screen.getAllByRole('checkbox').map((c) => c.getAttribute('aria-checked'))).toEqual(['false', 'false']);
    await userEvent.click(button('Next'));
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to update groups: Contact not found');
    expect(fakes.calls.find((c) => c.method === 'PUT')?.body).toEqual({ contactId: 'c1', groupIds: [] });
    expect(console.error).toHaveBeenCalledWith('Failed to update group memberships:', new Error('Contact not found'));
    expect(emit).not.toHaveBeenCalled();
  });

  it('Next stays disabled until the contact’s present groups are known, so an early click empties nothing', async () => {
    let answerMap!: () => void;
    const mapReply = new Promise<{ success: boolean; data: unknown }>((resolve) => {
      answerMap = () => resolve({ success: true, data: { memberships: [{ groupId: 'g1', contactId: 'c1' }] } });
    });
    fakes.setRoute((path) => {
      if (path === '/api/contact-groups') return { success: true, data: { groups } };
      if (path === '/api/contact-groups/memberships') return mapReply;
      return { success: true, data: { memberships: [] } };
    });
    show(<AddToGroupWindow />, '?contactId=c1&contactName=Bob');
    await screen.findByRole('checkbox', { name: /Work/ });
    expect(button('Next')).toBeDisabled();
    fireEvent.click(button('Next'));
    answerMap();
    await waitFor(() => expect(button('Next')).toBeEnabled());
    expect(screen.getByRole('checkbox', { name: /Family/ })).toHaveAttribute('aria-checked', 'true');
    expect(fakes.calls.some((c) => c.method === 'PUT')).toBe(false);
  });

  it('without groups it says so', async () => {
    fakes.setRoute((path) => (path === '/api/contact-groups' ? { success: true, data: { groups: [] } } : { success: true, data: { memberships: [] } }));
    show(<AddToGroupWindow />, '?contactId=c1&contactName=Bob');
    expect(await screen.findByText(/No custom groups available\./)).toHaveTextContent('Create a group first.');
  });
});

describe('Remove Contact', () => {
  it('a failure shows the server text and stays open', async () => {
    fakes.setRoute(() => ({ success: false, error: 'Contact not found' }));
    show(<RemoveContactWindow />, '?contactId=c%2F1&contactName=Bob');
    expect(screen.getByText('Are you sure you want to remove Bob from your contact list?')).toBeInTheDocument();
    await userEvent.click(button('OK'));
    expect(await screen.findByRole('alert')).toHaveTextContent('Contact not found');
    expect(fakes.calls[0]).toMatchObject({ path: '/api/contacts/c%2F1', method: 'DELETE' });
    expect(close).not.toHaveBeenCalled();
  });

  it('a removal closes the window half a second later', async () => {
    fakes.setRoute(() => ({ success: true, data: { removed: true } }));
    show(<RemoveContactWindow />, '?contactId=c1&contactName=Bob');
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      fireEvent.click(button('OK'));
      await vi.waitFor(() => expect(fakes.calls).toHaveLength(1));
      await vi.advanceTimersByTimeAsync(10);
      expect(close).not.toHaveBeenCalled();
      // OK stays disabled while the window waits to close: a second removal is never sent.
      expect(button('OK')).toBeDisabled();
      fireEvent.click(button('OK'));
      await vi.advanceTimersByTimeAsync(10);
      expect(fakes.calls).toHaveLength(1);
      expect(screen.queryByRole('alert')).toBeNull();
      await vi.advanceTimersByTimeAsync(500);
      expect(close).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('without a contactId OK does nothing', async () => {
    show(<RemoveContactWindow />, '?contactName=Bob');
    await userEvent.click(button('OK'));
    expect(fakes.calls).toEqual([]);
  });
});

describe('confirmation window', () => {
  it('without query values shows "Alert", no text, and OK emits "event", then closes', async () => {
    const order: string[] = [];
    vi.mocked(emit).mockImplementation(async () => {
      order.push('emit');
    });
    close.mockImplementation(async () => {
      order.push('close');
    });
    show(<AlertDialogWindow />);
    expect(screen.getByText('Alert')).toBeInTheDocument();
    expect(screen.getByTestId('alert-description')).toHaveTextContent('');
    await userEvent.click(button('OK'));
    await waitFor(() => expect(order).toEqual(['emit', 'close']));
    expect(emit).toHaveBeenCalledWith('event');
  });

  it('shows its title and description and emits its event; Cancel and Close emit nothing', async () => {
    show(<AlertDialogWindow />, `?title=Delete%20Group&description=${encodeURIComponent('Delete "A&B #1"?\n\nSure.')}&event=delete-group`);
    expect(screen.getByText('Delete Group')).toBeInTheDocument();
    expect(screen.getByTestId('alert-description').textContent).toBe('Delete "A&B #1"?\n\nSure.');
    await userEvent.click(button('Cancel'));
    await userEvent.click(button('Close'));
    expect(close).toHaveBeenCalledTimes(2);
    expect(emit).not.toHaveBeenCalled();
    await userEvent.click(button('OK'));
    await waitFor(() => expect(emit).toHaveBeenCalledWith('delete-group'));
  });

  it('stays open when the answer cannot be sent', async () => {
    vi.mocked(emit).mockRejectedValueOnce(new Error('host bridge unavailable'));
    show(<AlertDialogWindow />, '?event=block-contact');
    await userEvent.click(button('OK'));
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to emit block-contact:', expect.any(Error)));
    expect(close).not.toHaveBeenCalled();
    expect(button('OK')).toBeEnabled();
  });
});
