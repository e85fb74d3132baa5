import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { useState } from 'react';
import type { ComposerContext, ComposerMode } from '@/features/conversation/slots';
import { Composer } from '@/features/conversation/composer/Composer';
import { ToolbarButtons, ToolbarRoundButtons } from '@/features/conversation/composer/ConversationToolbar';
import { apiPost } from '@/lib/api-client';
import {
  buildTextMetadata,
  callAvailability,
  chooseColor,
  insertShortcut,
  toggleFlag,
  type Formatting,
} from '@/features/conversation/composer/composer-logic';

vi.setConfig({ testTimeout: 30_000 });

vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn(), apiPost: vi.fn(), apiPut: vi.fn() }));
vi.mock('@/lib/backend-client', () => ({ backendClient: { channel: vi.fn(), removeChannel: vi.fn() } }));
vi.mock('@/lib/host/event', () => ({ listen: vi.fn(async () => () => undefined), emit: vi.fn(async () => undefined) }));

describe('composer rules', () => {
  it.each([
    { name: 'plain text', content: 'hello', formatting: {}, expected: {} },
    { name: 'one emoticon', content: 'hi :)', formatting: {}, expected: { emoticons: [{ position: 3, code: 'regular_smile' }] } },
    { name: 'two emoticons in order', content: '(8) and :(', formatting: {}, expected: { emoticons: [{ position: 0, code: 'note' }, { position: 8, code: 'sad_smile' }] } },
    { name: 'a colour alone', content: 'x', formatting: { color: '#FF0000' }, expected: { formatting: { color: '#FF0000' } } },
    { name: 'bold switched off, no colour', content: 'x', formatting: { bold: false }, expected: {} },
    { name: 'bold off next to a colour is sent unchanged', content: 'x', formatting: { bold: false, color: '#000080' }, expected: { formatting: { bold: false, color: '#000080' } } },
    { name: 'italic', content: 'x', formatting: { italic: true }, expected: { formatting: { italic: true } } },
  ])('metadata: $name', ({ content, formatting, expected }) => {
    expect(buildTextMetadata(content, formatting as Formatting)).toEqual(expected);
  });

  it('colours toggle; "Reset to Black" on black removes the colour; flags toggle', () => {
    expect(chooseColor({}, '#FF0000')).toEqual({ color: '#FF0000' });
    expect(chooseColor({ color: '#FF0000' }, '#FF0000')).toEqual({});
    expect(chooseColor({ color: '#000000', bold: true }, '#000000')).toEqual({ bold: true });
    expect(toggleFlag(toggleFlag({}, 'bold'), 'bold')).toEqual({ bold: false });
  });

  it.each([
    { active: false, blocked: false, status: 'online', id: 'c1', possible: true, video: 'Start video call', voice: 'Start voice call' },
    { active: true, blocked: true, status: 'offline', id: 'c1', possible: false, video: 'You are already in a call', voice: 'You are already in a call' },
    { active: false, blocked: true, status: 'offline', id: 'c1', possible: false, video: 'Cannot call blocked contact', voice: 'Cannot call blocked contact' },
    { active: false, blocked: false, status: 'appear_offline', id: 'c1', possible: false, video: 'Contact is offline', voice: 'Contact is offline' },
    { active: false, blocked: false, status: 'busy', id: undefined, possible: false, video: '', voice: '' },
  ])('calls: active $active, blocked $blocked, $status', ({ active, blocked, status, id, possible, video, voice }) => {
    expect(callAvailability({ isCallActive: active, isBlocked: blocked, contactStatus: status, conversationId: id })).toEqual({
      possible,
      videoTitle: video,
      voiceTitle: voice,
    });
  });

  it('an emoticon replaces the selection, followed by one space, with the caret after it', () => {
    expect(insertShortcut('abcde', 1, 4, ':)')).toEqual({ text: 'a:) e', caret: 4 });
    expect(insertShortcut('', 0, 0, '(L)')).toEqual({ text: '(L) ', caret: 4 });
  });
});

// Typing runs without pauses between keys; a loaded machine still gets time enough.
describe('Composer', { timeout: 30_000 }, () => {
  let user: ReturnType<typeof userEvent.setup>;
  function renderComposer(extra: Partial<ComposerContext> = {}) {
    const mutateAsync = vi.fn(async () => ({}));
    const setTyping = vi.fn(async () => undefined);
    const report = vi.fn();
    const client = new QueryClient();
    function Harness() {
      const [mode, setMode] = useState<ComposerMode>('type');
      const context: ComposerContext = {
        conversationId: 'c1',
        isConversationLoading: false,
        currentUser: { id: 'me', email: '', username: 'me', displayName: 'Me' },
        contact: { id: 'u2', presenceStatus: 'online' },
        isBlocked: false,
        isHistoryLoading: false,
        isCallActive: false,
        startCall: vi.fn(),
        sendMessage: { mutateAsync, isPending: false, report } as unknown as ComposerContext['sendMessage'],
        setTyping,
        mode,
        setMode,
        onBlock: vi.fn(),
        ...extra,
      };
      return <Composer context={context} footerLeft={<span>footer line</span>} />;
    }
    render(
      <QueryClientProvider client={client}>
        <Harness />
      </QueryClientProvider>,
    );
    return { mutateAsync, setTyping, report, box: screen.getByRole('textbox', { name: 'Message' }) as HTMLTextAreaElement };
  }

  beforeEach(() => {
    user = userEvent.setup({ delay: null });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });
  afterEach(() => vi.restoreAllMocks());

  it('sends the trimmed text with its emoticons on Enter and empties the box', async () => {
    const { mutateAsync, box } = renderComposer();
    await user.type(box, '  hi :)  ');
    await user.keyboard('{Enter}');
    expect(mutateAsync).toHaveBeenCalledWith({ conversationId: 'c1', content: 'hi :)', messageType: 'text', metadata: { emoticons: [{ position: 3, code: 'regular_smile' }] } });
    // The box empties once the send has been accepted.
    await waitFor(() => expect(box.value).toBe(''));
    expect(screen.getByText('footer line')).toBeInTheDocument();
  });

  it('spaces only: Send stays disabled and Enter sends nothing; Shift+Enter inserts a line break', async () => {
    const { mutateAsync, box } = renderComposer();
    await user.type(box, '   ');
    expect(screen.getByRole('button', { name: 'Send' })).toHaveAttribute('aria-disabled', 'true');
    await user.keyboard('{Enter}');
    await user.click(screen.getByRole('button', { name: 'Send' }));
    expect(mutateAsync).not.toHaveBeenCalled();
    await user.type(box, 'a{Shift>}{Enter}{/Shift}b');
    expect(box.value).toBe('   a\nb');
    expect(mutateAsync).not.toHaveBeenCalled();
  });

  it.each([
    { name: 'isComposing', init: { isComposing: true } },
    { name: 'key code 229', init: { keyCode: 229 } },
  ])('Enter that ends an input-method composition sends nothing ($name)', async ({ init }) => {
    const { mutateAsync, box } = renderComposer();
    await user.type(box, 'nihon');
    fireEvent.keyDown(box, { key: 'Enter', ...init });
    expect(mutateAsync).not.toHaveBeenCalled();
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(mutateAsync).toHaveBeenCalledTimes(1);
  });

  it('the box empties at Enter and stays enabled while sends run; a failed send is logged (the list keeps it)', async () => {
    const { mutateAsync, box } = renderComposer();
    // The first send never answers, the second is refused.
    mutateAsync.mockReturnValueOnce(new Promise(() => undefined) as never).mockRejectedValueOnce(new Error('Message content is too long'));
    await user.type(box, 'first{Enter}second');
    expect(box.value).toBe('second');
    expect(box).not.toBeDisabled();
    expect(box).toHaveFocus();
    await user.keyboard('{Enter}');
    expect(box.value).toBe('');
    expect(mutateAsync.mock.calls.map((call) => (call as unknown as [{ content: string }])[0].content)).toEqual(['first', 'second']);
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to send message:', expect.any(Error)));
  });

  it.each([
    { name: 'refused by the server', reply: { success: false, error: 'Too many nudges, try again later', status: 429 }, shown: 'Too many nudges, try again later' },
    { name: 'without an answer', reply: { success: false, error: 'Failed to fetch' }, shown: 'The message could not be sent. Check your connection.' },
  ])('a nudge $name shows why in the window', async ({ reply, shown }) => {
    const report = vi.fn();
    const mutateAsync = vi.fn(async () => ({}));
    renderComposer({ sendMessage: { mutateAsync, isPending: false, report } as unknown as ComposerContext['sendMessage'] });
    vi.mocked(apiPost).mockResolvedValueOnce(reply);
    await user.click(screen.getByRole('button', { name: 'Nudge' }));
    await waitFor(() => expect(report).toHaveBeenCalledWith(shown));
    expect(console.error).toHaveBeenCalledWith('Failed to send nudge:', expect.any(Error));
  });

  it('Ctrl+B and Ctrl+I toggle the formatting without inserting the letter', async () => {
    const { mutateAsync, box } = renderComposer();
    await user.type(box, 'x');
    await user.keyboard('{Control>}b{/Control}{Control>}i{/Control}{Control>}i{/Control}');
    expect(box.value).toBe('x');
    expect(box.style.fontWeight).toBe('bold');
    await user.keyboard('{Enter}');
    expect(mutateAsync).toHaveBeenCalledWith(expect.objectContaining({ metadata: { formatting: { bold: true, italic: false } } }));
  });

  it('raises the typing signal once when text appears and lowers it once when it goes or is sent', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(10_000); // no time passes: no raise again for long typing
    const { setTyping, box } = renderComposer();
    await user.type(box, 'ab');
    expect(setTyping.mock.calls).toEqual([[true]]);
    await user.clear(box);
    expect(setTyping.mock.calls).toEqual([[true], [false]]);
    await user.type(box, 'c{Enter}');
    expect(setTyping.mock.calls).toEqual([[true], [false], [true], [false]]);
  });

  it('typing on for more than 2 s raises the signal again, so the contact keeps seeing it', async () => {
    const now = vi.spyOn(Date, 'now').mockReturnValue(10_000);
    const { setTyping, box } = renderComposer();
    await user.type(box, 'ab');
    now.mockReturnValue(11_999);
    await user.type(box, 'c');
    expect(setTyping.mock.calls).toEqual([[true]]);
    now.mockReturnValue(12_000);
    await user.type(box, 'd');
    expect(setTyping.mock.calls).toEqual([[true], [true]]);
  });

  it('while blocked the box is locked with its own placeholder', () => {
    const { box } = renderComposer({ isBlocked: true });
    expect(box).toBeDisabled();
    expect(box).toHaveAttribute('placeholder', 'Cannot send messages to blocked contact');
  });

  it('an emoticon from the picker replaces the selection and the picker closes', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const { box } = renderComposer();
      fireEvent.change(box, { target: { value: 'abcde' } });
      box.setSelectionRange(1, 4);
      fireEvent.click(screen.getByRole('button', { name: 'Emoticons' }));
      fireEvent.click(screen.getByTitle('Smile (:))'));
      expect(box.value).toBe('a:) e');
      expect(screen.queryByTestId('emoticon-picker')).toBeNull();
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1);
      });
      expect(box.selectionStart).toBe(4);
      expect(document.activeElement).toBe(box);
    } finally {
      vi.useRealTimers();
    }
  });

  it('the format picker: a colour is chosen, chosen again to remove it', async () => {
    const { mutateAsync, box } = renderComposer();
    await user.click(screen.getByRole('button', { name: 'Font' }));
    await user.click(screen.getByTitle('Text Color'));
    await user.click(screen.getByRole('button', { name: '#FF0000' }));
    expect(screen.queryByTestId('color-palette')).toBeNull();
    await user.type(box, 'red{Enter}');
    expect(mutateAsync).toHaveBeenLastCalledWith(expect.objectContaining({ metadata: { formatting: { color: '#FF0000' } } }));
    expect(screen.queryByTestId('format-picker')).toBeNull(); // the press in the text box closed it
    await user.click(screen.getByRole('button', { name: 'Font' }));
    await user.click(screen.getByTitle('Text Color'));
    await user.click(screen.getByRole('button', { name: '#FF0000' }));
    await user.type(box, 'plain{Enter}');
    expect(mutateAsync).toHaveBeenLastCalledWith(expect.objectContaining({ metadata: {} }));
  });

  it('the pad: a press alone draws nothing; a stroke is sent as a PNG and the pad is white again at once', async () => {
    const context2d = { fillRect: vi.fn(), beginPath: vi.fn(), moveTo: vi.fn(), lineTo: vi.fn(), stroke: vi.fn(), fillStyle: '', strokeStyle: '', lineWidth: 0, lineCap: '', lineJoin: '' };
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(context2d as never);
    vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockReturnValue('data:image/png;base64,AAAA');
    const { mutateAsync } = renderComposer();
    fireEvent.click(screen.getByRole('button', { name: 'Handwrite' }));
    const canvas = screen.getByTestId('handwriting-pad').querySelector('canvas')!;
    expect(context2d).toMatchObject({ strokeStyle: '#000000', lineWidth: 2, lineCap: 'round', lineJoin: 'round' });
    fireEvent.mouseDown(canvas, { clientX: 5, clientY: 5 });
    fireEvent.mouseUp(canvas);
    const send = screen.getByRole('button', { name: 'Send' });
    expect(send).toHaveAttribute('aria-disabled', 'true');
    fireEvent.mouseDown(canvas, { clientX: 5, clientY: 5 });
    fireEvent.mouseMove(canvas, { clientX: 15, clientY: 9 });
    fireEvent.mouseLeave(canvas);
    fireEvent.mouseMove(canvas, { clientX: 30, clientY: 9 }); // the stroke ended on leaving
    expect(context2d.lineTo).toHaveBeenCalledTimes(1);
    expect(send).not.toHaveAttribute('aria-disabled');
    const fills = context2d.fillRect.mock.calls.length;
    fireEvent.click(send);
    expect(mutateAsync).toHaveBeenCalledWith({ conversationId: 'c1', content: 'Handwriting', messageType: 'image', metadata: { imageData: 'data:image/png;base64,AAAA' } });
    expect(context2d.fillRect.mock.calls.length).toBe(fills + 1);
    expect(send).toHaveAttribute('aria-disabled', 'true');
  });

  it('the box has the focus as it appears, so keys typed at once go in; the window coming back refocuses it only when nothing else is focused', async () => {
    const { box } = renderComposer();
    expect(box).toHaveFocus();
    await user.keyboard('hi');
    expect(box.value).toBe('hi');
    act(() => box.blur());
    act(() => void window.dispatchEvent(new Event('focus')));
    expect(box).toHaveFocus();
    const font = screen.getByRole('button', { name: 'Font' });
    act(() => font.focus());
    act(() => void window.dispatchEvent(new Event('focus')));
    expect(font).toHaveFocus();
  });

  it.each([
    ['refused', { getUserMedia: vi.fn(async () => Promise.reject(Object.assign(new Error('Permission denied'), { name: 'NotAllowedError' }))) }],
    ['missing', {}],
  ])('a %s microphone keeps the text box and says why in the window, as calls do', async (_name, mediaDevices) => {
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    Object.defineProperty(navigator, 'mediaDevices', { value: mediaDevices, configurable: true });
    const { report } = renderComposer();
    await user.click(screen.getByRole('button', { name: 'Voice Clip' }));
    await waitFor(() => expect(report).toHaveBeenCalledWith('Microphone access is required. Please grant permissions and try again.'));
    expect(screen.getByRole('textbox', { name: 'Message' })).toBeInTheDocument();
    expect(screen.queryByTestId('voice-recorder')).toBeNull();
    Object.defineProperty(navigator, 'mediaDevices', { value: undefined, configurable: true });
  });

  it.each([
    { name: 'nothing focused (a click on a message or the "To:" line)', focus: () => document.body, keys: 'ok', typed: 'ok' },
    { name: 'a button focused (a click on "Send again")', focus: () => screen.getByRole('button', { name: 'Font' }), keys: 'a b', typed: 'a b' },
    { name: 'Ctrl+C stays a shortcut', focus: () => document.body, keys: '{Control>}c{/Control}', typed: '' },
  ])('a character typed with $name goes into the box', async ({ focus, keys, typed }) => {
    const { box } = renderComposer();
    await user.keyboard('x');
    const target = focus();
    act(() => (target === document.body ? box.blur() : target.focus()));
    await user.keyboard(keys);
    expect(box.value).toBe(`x${typed}`);
    if (typed) expect(box).toHaveFocus();
    else expect(box).not.toHaveFocus();
  });

  it('a field of the page keeps what is typed into it', async () => {
    const { box } = renderComposer();
    const field = document.createElement('input');
    document.body.append(field);
    act(() => field.focus());
    await user.keyboard('abc');
    expect(field.value).toBe('abc');
    expect(box.value).toBe('');
    field.remove();
  });

  it('the mode tabs switch between the text box and the pad', async () => {
    renderComposer();
    await user.click(screen.getByRole('button', { name: 'Handwrite' }));
    expect(screen.getByTestId('handwriting-pad')).toBeInTheDocument();
    expect(screen.queryByRole('textbox', { name: 'Message' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Send' })).toHaveAttribute('aria-disabled', 'true');
    await user.click(screen.getByRole('button', { name: 'Type' }));
    expect(screen.getByRole('textbox', { name: 'Message' })).toBeInTheDocument();
  });
});

describe('toolbar', () => {
  const context = (extra: Partial<ComposerContext> = {}) =>
    ({ conversationId: 'c1', contact: { id: 'u2', presenceStatus: 'online' }, isBlocked: false, isCallActive: false, onBlock: vi.fn(), setMode: vi.fn(), ...extra }) as unknown as ComposerContext;

  it.each([
    { width: 300, labels: [] },
    { width: 346, labels: ['Invite', 'Send Files', 'Webcam'] },
    { width: 388, labels: ['Invite', 'Send Files', 'Webcam', 'Audio'] },
    { width: 470, labels: ['Invite', 'Send Files', 'Webcam', 'Audio', 'Games'] },
  ])('at $width px shows $labels', ({ width, labels }) => {
    window.innerWidth = width;
    render(<ToolbarButtons context={context()} />);
    expect(screen.queryAllByRole('button').map((b) => b.textContent)).toEqual(labels);
  });

  it('a blocked contact hides the block button and turns the calls off', () => {
    window.innerWidth = 630;
    render(
      <>
        <ToolbarButtons context={context({ isBlocked: true })} />
        <ToolbarRoundButtons context={context({ isBlocked: true })} />
      </>,
    );
    expect(screen.queryByRole('button', { name: 'Block' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Webcam' })).toHaveAttribute('title', 'Cannot call blocked contact');
    expect(screen.getByRole('button', { name: 'Webcam' })).toHaveAttribute('aria-disabled', 'true');
    expect(screen.getByRole('button', { name: 'Handwriting' })).toBeInTheDocument();
  });

  it.each([
    [{}, true],
    [{ isCallActive: true }, false],
    [{ contact: { id: 'u2', presenceStatus: 'appear_offline' } }, false],
  ])('call buttons with %o: enabled %s', (extra, enabled) => {
    window.innerWidth = 630;
    const startCall = vi.fn();
    render(<ToolbarButtons context={context({ startCall, ...extra })} />);
    for (const [label, type] of [['Webcam', 'video'], ['Audio', 'voice']] as const) {
      const button = screen.getByRole('button', { name: label });
      expect(button.style.opacity).toBe(enabled ? '1' : '0.5');
      expect(button.style.cursor).toBe(enabled ? 'pointer' : 'not-allowed');
      fireEvent.click(button);
      if (enabled) expect(startCall).toHaveBeenLastCalledWith(type);
    }
    expect(startCall).toHaveBeenCalledTimes(enabled ? 2 : 0);
  });
});
