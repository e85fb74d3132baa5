import { act, fireEvent, render, screen, within } from '@testing-library/react';
import type { Message, Participant } from '@/features/messages';
import {
  MessageList,
  conversationDisplayName,
  isWaitingUnread,
  lastReceivedMessage,
  lastReceivedText,
  messageHeader,
  presenceBannerText,
  readConversationQuery,
  rowOffsets,
  rowRange,
  shouldScrollToBottom,
  type MessageListProps,
} from '@/features/conversation';

vi.setConfig({ testTimeout: 30_000 });

vi.mock('@/lib/backend-client', () => ({ backendClient: { channel: vi.fn(), removeChannel: vi.fn() } }));

const me: Participant = { id: 'me', username: 'me', displayName: 'Me' };
const bob: Participant = { id: 'u2', username: 'bob', displayName: 'Bob', presenceStatus: 'online' };

function msg(id: string, extra: Partial<Message> = {}): Message {
  return { id, conversationId: 'c1', senderId: 'u2', content: `text ${id}`, messageType: 'text', metadata: {}, createdAt: '2026-12-16T09:00:00Z', readAt: null, ...extra };
}

describe('conversation values', () => {
  it('reads the query once with URL decoding; a missing value is absent', () => {
    expect(readConversationQuery('?contactUserId=u%202&contactName=Tom%20%26%20Jerry%20%231')).toEqual({ contactUserId: 'u 2', contactName: 'Tom & Jerry #1' });
    expect(readConversationQuery('')).toEqual({});
  });

  it.each([
    { contactName: 'Bobby', others: [bob], expected: 'Bobby' },
    { contactName: '', others: [bob, { id: 'u3', username: 'carl' }], expected: 'Bob, carl' },
    { contactName: undefined, others: [], expected: '' },
  ])('display name $expected', ({ contactName, others, expected }) => {
    expect(conversationDisplayName(contactName, others)).toBe(expected);
  });

  it.each([
    { status: 'online', expected: null },
    { status: 'offline', expected: 'Bob appears to be offline. Messages you send will be delivered when they sign in.' },
    { status: 'appear_offline', expected: 'Bob appears to be offline. Messages you send will be delivered when they sign in.' },
    { status: 'busy', expected: 'Bob may not reply because his or her status is set to busy' },
    { status: 'be_right_back', expected: 'Bob may not reply because his or her status is set to be_right_back' },
  ])('presence banner for $status', ({ status, expected }) => {
    expect(presenceBannerText({ ...bob, presenceStatus: status }, 'Bob')).toBe(expected);
  });

  it('no banner while the contact is unknown', () => {
    expect(presenceBannerText(undefined, 'Bob')).toBeNull();
  });

  it.each([
    { kind: 'text', sender: bob, expected: 'Bob says:' },
    { kind: 'wink', sender: bob, expected: 'Bob sends:' },
    { kind: 'voice', sender: bob, expected: 'Bob sends:' },
    { kind: 'file', sender: bob, expected: 'Bob sends:' },
    { kind: 'image', sender: bob, expected: 'Bob sends:' },
    { kind: 'system', sender: bob, expected: null },
    { kind: 'text', sender: undefined, expected: 'Bob says:' }, // named from the participants
    { kind: 'text', sender: { id: 'x' }, expected: 'Unknown says:' },
  ])('header of a $kind message: $expected', ({ kind, sender, expected }) => {
    expect(messageHeader(msg('m', { messageType: kind, sender }), [me, bob])).toBe(expected);
  });

  it.each([
    { at: new Date(2026, 0, 5, 0, 7), expected: 'Last message received at 12:07 AM on 1/5/2026.' },
    { at: new Date(2026, 11, 16, 12, 30), expected: 'Last message received at 12:30 PM on 12/16/2026.' },
    { at: new Date(2026, 10, 3, 23, 5), expected: 'Last message received at 11:05 PM on 11/3/2026.' },
    { at: new Date(2026, 10, 3, 9, 59), expected: 'Last message received at 9:59 AM on 11/3/2026.' },
  ])('last received line $expected', ({ at, expected }) => {
    expect(lastReceivedText(msg('m', { createdAt: at.toISOString() }))).toBe(expected);
  });

  it('last received is the newest message of someone else', () => {
    const messages = [msg('a'), msg('b'), msg('c', { senderId: 'me' })];
    expect(lastReceivedMessage(messages, 'me')?.id).toBe('b');
    expect(lastReceivedText(lastReceivedMessage([msg('x', { senderId: 'me' })], 'me'))).toBe('No messages received yet.');
  });

  it.each([
    { focused: false, user: 'me', messages: [msg('a')], expected: true },
    { focused: true, user: 'me', messages: [msg('a')], expected: false },
    { focused: false, user: undefined, messages: [msg('a')], expected: false },
    { focused: false, user: 'me', messages: [], expected: false },
    { focused: false, user: 'me', messages: [msg('a', { readAt: 'r' })], expected: false },
    { focused: false, user: 'me', messages: [msg('a', { senderId: 'me' })], expected: false },
  ])('waiting unread: focused $focused, user $user -> $expected', ({ focused, user, messages, expected }) => {
    expect(isWaitingUnread(focused, user, messages)).toBe(expected);
  });

  it.each([
    { previous: 0, count: 0, older: false, expected: false },
    { previous: 0, count: 50, older: false, expected: true }, // first fill
    { previous: 0, count: 50, older: true, expected: true },
    { previous: 50, count: 51, older: false, expected: true }, // a new message
    { previous: 50, count: 100, older: true, expected: false }, // older page
    { previous: 50, count: 50, older: false, expected: false },
    { previous: 51, count: 50, older: false, expected: false }, // provisional replaced
    { previous: 51, count: 50, older: false, newer: true, expected: false }, // provisional replaced by the server's copy
    { previous: 50, count: 50, older: false, newer: true, expected: true }, // full pages: a new message pushed the oldest out
    { previous: 50, count: 50, older: true, newer: true, expected: false },
  ])('auto-scroll from $previous to $count (older $older, newer newest $newer)', ({ previous, count, older, newer, expected }) => {
    expect(shouldScrollToBottom(previous, count, older, newer)).toBe(expected);
  });
});

describe('MessageList', () => {
  function props(extra: Partial<MessageListProps> = {}): MessageListProps {
    return {
      messages: [],
      participants: [me, bob],
      contact: bob,
      displayName: 'Bob',
      hasNextPage: false,
      isFetchingNextPage: false,
      historyLoaded: true,
      fetchNextPage: vi.fn(),
      isSending: false,
      isLoading: false,
      resolveError: null,
      callError: null,
      ...extra,
    };
  }

  it('a message that did not leave is marked with its reason, and Send again hands its key back; one on its way is not', () => {
    const onResend = vi.fn();
    const messages = [
      msg('m1'),
      msg('temp-1', { senderId: 'me', sender: me, content: 'x'.repeat(40), delivery: { clientMessageId: 'k1', state: 'failed', error: 'Message content is too long (at most 10000 characters)' } }),
      msg('temp-2', { senderId: 'me', sender: me, messageType: 'image', content: 'Handwriting', metadata: { imageData: 'data:image/png;base64,AA' }, delivery: { clientMessageId: 'k2', state: 'failed', error: 'The message could not be sent. Check your connection.' } }),
      msg('temp-3', { senderId: 'me', sender: me, content: 'on its way', delivery: { clientMessageId: 'k3', state: 'sending' } }),
    ];
    render(<MessageList {...props({ messages, onResend })} />);
    const marks = screen.getAllByTestId('send-failure');
    expect(marks.map((mark) => mark.textContent)).toEqual([
      'Not sent: Message content is too long (at most 10000 characters)Send again',
      'Not sent: The message could not be sent. Check your connection.Send again',
    ]);
    fireEvent.click(within(marks[1]!).getByRole('button', { name: 'Send again' }));
    expect(onResend).toHaveBeenCalledWith('k2');
    const items = screen.getAllByTestId('message-item');
    expect(items.map((item) => item.dataset.delivery ?? '')).toEqual(['', 'failed', 'failed', 'sending']);
  });

  it('draws each kind of message in history order', () => {
    const messages = [
      msg('t1', { content: 'hi :) there', metadata: { formatting: { bold: true, italic: false, color: '#FF0000' } } }),
      msg('w1', { messageType: 'wink', content: 'Sent a gif', metadata: { winkUrl: '/w.gif', winkType: 'gif' } }),
      msg('w2', { messageType: 'wink', content: 'Sent a sticker', metadata: {} }),
      msg('i1', { messageType: 'image', content: 'Handwriting', metadata: { imageData: 'data:image/png;base64,AA' }, senderId: 'me', sender: me }),
      msg('s1', { messageType: 'system', content: 'Bob sent a nudge', metadata: { action: 'nudge' } }),
    ];
    render(<MessageList {...props({ messages })} />);
    const items = screen.getAllByTestId('message-item');
    expect(items.map((item) => item.dataset.messageId)).toEqual(['t1', 'w1', 'w2', 'i1', 's1']);

    const text = within(items[0]!).getByTestId('message-text');
    expect(items[0]).toHaveTextContent('Bob says:');
    expect(within(text).getByAltText('Smile')).toHaveAttribute('src', '/emoticons/regular_smile.gif');
    expect(text).toHaveTextContent('hi there');
    expect(text).toHaveStyle({ fontWeight: 'bold', color: '#FF0000' });
    expect(text.style.fontStyle).toBe('');

    expect(items[1]).toHaveTextContent('Bob sends:');
    expect(within(items[1]!).getByAltText('gif')).toHaveAttribute('src', '/w.gif');
    expect(within(items[2]!).getByTestId('message-text')).toHaveTextContent('Sent a sticker');
    expect(items[3]).toHaveTextContent('Me sends:');
    expect(within(items[3]!).getByAltText('Handwriting')).toHaveAttribute('src', 'data:image/png;base64,AA');
    expect(items[4]).not.toHaveTextContent('says:');
    expect(items[4]).toHaveTextContent('Bob sent a nudge');
  });

  it('shows the status lines: sending, loading, the resolve error or its default, the call error', () => {
    const { rerender } = render(<MessageList {...props({ isSending: true, isLoading: true })} />);
    expect(screen.getByText('Sending...')).toBeInTheDocument();
    expect(screen.getByText('Loading...')).toBeInTheDocument();
    rerender(<MessageList {...props({ resolveError: new Error(''), callError: 'Call failed' })} />);
    expect(screen.getByText('An error occurred')).toBeInTheDocument();
    expect(screen.getByText('Call failed')).toBeInTheDocument();
    rerender(<MessageList {...props({ resolveError: new Error('Contact not found') })} />);
    expect(screen.getByText('Contact not found')).toBeInTheDocument();
  });

  it('offers older messages once loaded, reads "Loading..." while a page comes, and does not scroll down for it', async () => {
    const scrolls: number[] = [];
    const proto = HTMLElement.prototype;
    const height = vi.spyOn(proto, 'scrollHeight', 'get').mockReturnValue(1000);
    const descriptor = Object.getOwnPropertyDescriptor(Element.prototype, 'scrollTop')!;
    Object.defineProperty(proto, 'scrollTop', { configurable: true, get: () => 0, set: (v: number) => scrolls.push(v) });
    try {
      const fetchNextPage = vi.fn();
      const first = Array.from({ length: 50 }, (_, i) => msg(`m${51 + i}`));
      const { rerender } = render(<MessageList {...props({ messages: first, hasNextPage: true, fetchNextPage })} />);
      expect(scrolls).toEqual([1000]); // the first fill
      await act(async () => new Promise((r) => setTimeout(r, 250)));
      expect(scrolls).toEqual([1000, 1000]); // and once more for pictures still loading
      fireEvent.click(screen.getByRole('button', { name: 'Load More Messages' }));
      expect(fetchNextPage).toHaveBeenCalledTimes(1);
      rerender(<MessageList {...props({ messages: first, hasNextPage: true, isFetchingNextPage: true, fetchNextPage })} />);
      fireEvent.click(screen.getByRole('button', { name: 'Loading...' }));
      expect(fetchNextPage).toHaveBeenCalledTimes(1);
      const older = [...Array.from({ length: 50 }, (_, i) => msg(`m${1 + i}`)), ...first];
      rerender(<MessageList {...props({ messages: older, hasNextPage: false, fetchNextPage })} />);
      await act(async () => new Promise((r) => setTimeout(r, 250)));
      expect(scrolls).toEqual([1000, 1000]); // older messages do not scroll down
      expect(screen.queryByRole('button', { name: 'Load More Messages' })).toBeNull();
      rerender(<MessageList {...props({ messages: [...older, msg('new')], fetchNextPage })} />);
      expect(scrolls).toEqual([1000, 1000, 1000]); // a new message does
      rerender(<MessageList {...props({ messages: [...older.slice(1), msg('new'), msg('newer')], fetchNextPage })} />);
      expect(scrolls).toEqual([1000, 1000, 1000, 1000]); // also when the loaded pages are full and the oldest one left
      rerender(<MessageList {...props({ messages: [msg('x')], historyLoaded: false, hasNextPage: true })} />);
      expect(screen.queryByRole('button', { name: 'Load More Messages' })).toBeNull();
    } finally {
      height.mockRestore();
      Object.defineProperty(Element.prototype, 'scrollTop', descriptor);
      delete (proto as unknown as Record<string, unknown>).scrollTop;
    }
  });

  it('stays at the bottom while the content grows, unless the user scrolled up or older messages came', () => {
    // A list 300 px high whose content height the test sets; the engine's resize notices are called by hand.
    const resized: Array<(entries: unknown[]) => void> = [];
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(callback: (entries: unknown[]) => void) {
          resized.push(callback);
        }
        observe() {}
        unobserve() {}
        disconnect() {}
      },
    );
    const box = { height: 1000, top: 0 };
    const scrolls: number[] = [];
    const proto = HTMLElement.prototype;
    const height = vi.spyOn(proto, 'scrollHeight', 'get').mockImplementation(() => box.height);
    const client = vi.spyOn(proto, 'clientHeight', 'get').mockReturnValue(300);
    const descriptor = Object.getOwnPropertyDescriptor(Element.prototype, 'scrollTop')!;
    Object.defineProperty(proto, 'scrollTop', {
      configurable: true,
      get: () => box.top,
      set: (v: number) => {
        box.top = Math.min(v, box.height - 300);
        scrolls.push(v);
      },
    });
    const grow = (by: number) => {
      box.height += by;
      act(() => resized.forEach((callback) => callback([])));
    };
    const userScrollsTo = (top: number) => {
      box.top = top;
      fireEvent.scroll(screen.getByTestId('message-list'));
    };
    try {
      const fetchNextPage = vi.fn();
      const first = [msg('m2'), msg('m3')];
      const { rerender } = render(<MessageList {...props({ messages: first, hasNextPage: true, fetchNextPage })} />);
      expect(box.top).toBe(700); // the first fill
      grow(151); // a handwriting picture loads, a banner shows
      expect(box.top).toBe(851);
      userScrollsTo(100);
      grow(50);
      expect(box.top).toBe(100); // the user reads further up: left alone
      userScrollsTo(box.height - 300);
      grow(40);
      expect(box.top).toBe(box.height - 300);
      fireEvent.click(screen.getByRole('button', { name: 'Load More Messages' }));
      const before = scrolls.length;
      rerender(<MessageList {...props({ messages: [msg('m1'), ...first], hasNextPage: false, fetchNextPage })} />);
      grow(80); // older messages above
      expect(scrolls.length).toBe(before);
    } finally {
      height.mockRestore();
      client.mockRestore();
      Object.defineProperty(Element.prototype, 'scrollTop', descriptor);
      delete (proto as unknown as Record<string, unknown>).scrollTop;
      vi.unstubAllGlobals();
    }
  });

  describe('a long history', () => {
    // A list 300 px high over a content of the given height, its scroll position set by the test or the list.
    const box = { height: 0, top: 0 };
    const proto = HTMLElement.prototype;
    const descriptor = Object.getOwnPropertyDescriptor(Element.prototype, 'scrollTop')!;
    beforeEach(() => {
      box.top = 0;
      vi.spyOn(proto, 'scrollHeight', 'get').mockImplementation(() => box.height);
      vi.spyOn(proto, 'clientHeight', 'get').mockReturnValue(300);
      Object.defineProperty(proto, 'scrollTop', {
        configurable: true,
        get: () => box.top,
        set: (v: number) => {
          box.top = Math.max(0, Math.min(v, box.height - 300));
        },
      });
    });
    afterEach(() => {
      Object.defineProperty(Element.prototype, 'scrollTop', descriptor);
      delete (proto as unknown as Record<string, unknown>).scrollTop;
    });
    const frame = () => act(async () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    const drawn = () => screen.queryAllByTestId('message-item').map((item) => item.dataset.messageId);
    const scrollTo = async (top: number) => {
      box.top = top;
      fireEvent.scroll(screen.getByTestId('message-list'));
      await frame();
    };
    const history = Array.from({ length: 1000 }, (_, i) =>
      i % 10 === 3 ? msg(`m${i}`, { messageType: 'image', content: 'Handwriting', metadata: { imageData: 'data:image/png;base64,AA' } }) : msg(`m${i}`),
    );

    it('decodes only the pictures of the rows near the view; a row away from it keeps its room without a picture', async () => {
      // A 408 x 45 PNG header: the room of a picture not drawn has the picture's proportions.
      const png = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAZgAAAAtCAYAAAA';
      const short = history.slice(0, 100).map((m) => (m.messageType === 'image' ? { ...m, metadata: { imageData: png } } : m));
      box.height = 5000;
      render(<MessageList {...props({ messages: short })} />);
      await frame();
      const pictures = () =>
        [...document.querySelectorAll<HTMLImageElement>('img[alt=Handwriting]')].map((img) => img.closest<HTMLElement>('[data-row]')!.dataset.row);
      // A history this short is drawn whole, but only the pictures at the bottom are there.
      expect(drawn()).toContain('m3');
      expect(pictures()).toContain('m93');
      expect(pictures()).not.toContain('m3');
      const room = within(screen.getByText('text m2').closest('[data-row]')!.nextElementSibling as HTMLElement).getByTestId('picture-room');
      expect(room.style.aspectRatio).toBe('408 / 45');
      expect(room.style.width).toBe('408px');
      await scrollTo(0);
      expect(pictures()).toContain('m3');
      expect(pictures()).not.toContain('m93');
      expect(document.querySelector('img[alt=Handwriting]')).toHaveAttribute('width', '408');
    });

    it('draws only the messages near the view, wherever it is scrolled, and keeps a selection drawn', async () => {
      box.height = 50_000;
      render(<MessageList {...props({ messages: history, hasNextPage: true })} />);
      await frame();
      expect(drawn().length).toBeLessThan(60);
      expect(drawn()).toContain('m999'); // the first fill shows the newest
      expect(drawn()).not.toContain('m0');
      await scrollTo(0);
      expect(drawn()).toContain('m0');
      expect(drawn()).not.toContain('m999');
      expect(drawn().length).toBeLessThan(60);
      // The rows below the drawn ones keep their room: the list stays as long as the whole history.
      const rows = screen.getAllByTestId('message-item')[0]!.parentElement!.parentElement!;
      expect(parseFloat(rows.style.paddingBottom)).toBeGreaterThan(30_000);

      // Text selected in the first message stays drawn (and so selected) when the user scrolls away.
      const text = within(screen.getAllByTestId('message-item')[0]!).getByTestId('message-text');
      act(() => {
        document.getSelection()!.selectAllChildren(text);
        document.dispatchEvent(new Event('selectionchange'));
      });
      await scrollTo(box.height - 300);
      expect(drawn()).toContain('m0');
      expect(drawn()).toContain('m999');
      act(() => {
        document.getSelection()!.removeAllRanges();
        document.dispatchEvent(new Event('selectionchange'));
      });
      await frame();
      expect(drawn()).not.toContain('m0');
    });

    it('held far up, it fetches the newer messages as the user scrolls down to its end, and says it is loading', async () => {
      box.height = 20_000;
      const fetchPreviousPage = vi.fn();
      const older = history.slice(0, 500);
      // Held at the newest first; then the user paged up far enough for the newest pages to be dropped.
      const { rerender } = render(<MessageList {...props({ messages: history.slice(500), fetchPreviousPage })} />);
      await frame();
      await scrollTo(0);
      rerender(<MessageList {...props({ messages: older, atNewest: false, hasPreviousPage: true, fetchPreviousPage })} />);
      await scrollTo(100);
      expect(fetchPreviousPage).not.toHaveBeenCalled();
      await scrollTo(box.height - 300);
      expect(fetchPreviousPage).toHaveBeenCalledTimes(1);
      rerender(<MessageList {...props({ messages: older, atNewest: false, hasPreviousPage: true, isFetchingPreviousPage: true, fetchPreviousPage })} />);
      await scrollTo(box.height - 300);
      expect(fetchPreviousPage).toHaveBeenCalledTimes(1); // one request at a time
      expect(screen.getByText('Loading...')).toBeInTheDocument();
    });
  });

  it.each([
    { top: 0, bottom: 10, expected: [0, 1] },
    { top: 35, bottom: 37, expected: [0, 2] }, // the band meets the end of the first and the start of the second
    { top: 36, bottom: 72, expected: [1, 2] },
    { top: 100, bottom: 400, expected: [2, 4] }, // beyond the end: up to the last
    { top: -500, bottom: -1, expected: [0, 0] },
  ])('rows meeting the band $top to $bottom', ({ top, bottom, expected }) => {
    const rows = [msg('a'), msg('b'), msg('c', { messageType: 'image' }), msg('d')];
    const offsets = rowOffsets(rows, new Map([['c', 100]]));
    expect([...offsets]).toEqual([0, 36, 72, 172, 208]);
    expect(rowRange(offsets, top, bottom)).toEqual(expected);
  });

  it('keeps the presence banner for a busy contact and none for an online one', () => {
    const { rerender } = render(<MessageList {...props({ contact: { ...bob, presenceStatus: 'busy' } })} />);
    expect(screen.getByTestId('presence-banner')).toHaveTextContent('Bob may not reply because his or her status is set to busy');
    rerender(<MessageList {...props()} />);
    expect(screen.queryByTestId('presence-banner')).toBeNull();
  });
});
