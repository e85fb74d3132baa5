// What the call panel draws: call messages as the card or a line, the card's controls by role and status,
// the level meter's drag, and the participant panels by call type.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { authKeys, type CurrentUser } from '@/lib/auth-hooks';
import type { Message, Participant } from '@/features/messages';
import { CallMessage, ParticipantPanel, VolumeSlider, initialCallFields, useCallStore } from '@/features/calls';

vi.mock('@/lib/backend-client', () => ({
  backendClient: { channel: vi.fn(), removeChannel: vi.fn(), auth: { initialize: vi.fn(async () => ({ error: null })), getSession: vi.fn(async () => ({ data: { session: null } })) } },
}));

const me: CurrentUser = { id: 'me', email: 'me@x', username: 'me', displayName: 'Me' };
const alice: Participant = { id: 'alice', username: 'alice', displayName: 'Alice', presenceStatus: 'online' };

function wrap(children: ReactNode) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  client.setQueryData(authKeys.currentUser, me);
  return render(<QueryClientProvider client={client}>{children}</QueryClientProvider>);
}

function callMessage(senderId: string, metadata: Record<string, unknown>, extra: Partial<Message> = {}): Message {
  return { id: 'm1', conversationId: 'c1', senderId, content: 'Video call', messageType: 'system', metadata: { callId: 'k1', callType: 'video', ...metadata }, createdAt: '2026-12-16T09:00:00Z', ...extra };
}

beforeEach(() => useCallStore.setState({ ...initialCallFields }));

describe('call messages', () => {
  it.each([
    ['an incoming ringing call', 'alice', { status: 'ringing' }, 'Incoming video call from Alice', ['Accept', 'Decline']],
    ['an own ringing call', 'me', { status: 'ringing', callType: 'voice' }, 'Calling... voice call from Me', ['Cancel']],
    ['a call in progress', 'alice', { status: 'active' }, 'Video call in progress...', ['End Call']],
  ])('%s shows the card', (_name, sender, metadata, line, controls) => {
    wrap(<CallMessage message={callMessage(sender, metadata)} participants={[alice]} conversationId="c1" currentUser={me} />);
    expect(screen.getByTestId('call-card')).toHaveTextContent(line);
    const shown = screen.getAllByRole('button').map((b) => b.textContent);
    expect(shown).toEqual(controls.map((c) => `${c} (Alt+${c === 'Accept' ? 'W' : 'Q'})`));
  });

  it.each([
    ['a ringing call without sender', { status: 'ringing' }, { senderId: '' }, 'c1', 'Video call'],
    ['a ringing call while the conversation is not known', { status: 'ringing' }, {}, undefined, 'Video call'],
    ['a completed call', { status: 'completed', durationSeconds: 125 }, {}, 'c1', 'Video call - 2:05'],
  ])('%s shows a line', (_name, metadata, extra, conversationId, text) => {
    const message = callMessage('alice', metadata, extra);
    wrap(<CallMessage message={message} participants={[alice]} conversationId={conversationId} currentUser={me} />);
    expect(screen.queryByTestId('call-card')).toBeNull();
    expect(screen.getByTestId('call-line')).toHaveTextContent(text);
  });
});

describe('VolumeSlider', () => {
  function slider(level: number, limit = 75) {
    const onChange = vi.fn();
    render(<VolumeSlider limit={limit} audioLevel={level} onChange={onChange} />);
    const track = screen.getByTestId('level-meter');
    track.getBoundingClientRect = () => ({ top: 100, bottom: 137, height: 37, left: 0, right: 10, width: 10, x: 0, y: 100, toJSON: () => ({}) });
    return { track, onChange, fill: screen.getByTestId('level-fill') };
  }

  it('the fill is the level capped by the limit', () => {
    expect(slider(255, 40).fill.style.height).toBe('40%');
  });

  it('a drag sets the limit from the pointer, clamped, until release', () => {
    const { track, onChange } = slider(0);
    fireEvent.mouseDown(track, { clientY: 118.5 });
    expect(onChange).toHaveBeenLastCalledWith(50);
    fireEvent.mouseMove(document, { clientY: 400 });
    expect(onChange).toHaveBeenLastCalledWith(0);
    fireEvent.mouseMove(document, { clientY: 0 });
    expect(onChange).toHaveBeenLastCalledWith(100);
    fireEvent.mouseUp(document);
    const calls = onChange.mock.calls.length;
    fireEvent.mouseMove(document, { clientY: 118.5 });
    expect(onChange).toHaveBeenCalledTimes(calls);
  });

  it('the handle is a slider with the rounded limit', () => {
    slider(0, 33.4);
    expect(screen.getByRole('slider')).toHaveAttribute('aria-valuenow', '33');
  });
});

describe('ParticipantPanel', () => {
  it.each([
    [null, '104px', false],
    ['voice', '130px', true],
    ['video', '200px', true],
  ] as const)('call type %s: width %s, toggles shown: %s', (callType, width, toggles) => {
    if (callType) act(() => useCallStore.setState({ activeCall: { id: 'k1', callType } }));
    wrap(
      <>
        <ParticipantPanel user={alice} />
        <ParticipantPanel user={me} />
      </>,
    );
    const panels = screen.getAllByTestId('participant-panel');
    expect(panels.map((p) => p.style.width)).toEqual([width, width]);
    expect(!!screen.queryByLabelText('Mute microphone')).toBe(toggles);
    expect(!!screen.queryByLabelText('Mute speaker')).toBe(toggles);
    expect(!!screen.queryByLabelText('Turn camera off')).toBe(callType === 'video');
  });

  it('the signs follow their own flags', () => {
    act(() => useCallStore.setState({ activeCall: { id: 'k1', callType: 'voice' }, isMuted: true }));
    wrap(
      <>
        <ParticipantPanel user={alice} />
        <ParticipantPanel user={me} />
      </>,
    );
    expect(screen.getByLabelText('Unmute microphone')).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByLabelText('Mute speaker')).toHaveAttribute('aria-pressed', 'false');
  });

  it('an AI bot keeps its generated picture in a video call', () => {
    act(() => useCallStore.setState({ activeCall: { id: 'k1', callType: 'video' } }));
    const { container } = wrap(<ParticipantPanel user={{ ...alice, isAiBot: true }} />);
    expect(container.querySelector('svg')).not.toBeNull();
    expect(container.querySelector('video')).toBeNull();
  });
});
