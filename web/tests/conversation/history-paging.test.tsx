import { act, fireEvent, render, screen } from '@testing-library/react';
import type { Message, Participant } from '@/features/messages';
import { MessageList, type MessageListProps } from '@/features/conversation';
import { pageToFetch, type HeldPages } from '@/features/conversation/message-list/paging';

vi.mock('@/lib/backend-client', () => ({ backendClient: { channel: vi.fn(), removeChannel: vi.fn() } }));

// Ten held pages of 50 messages drawn about 36 px high: 18,000 px, seen through a list 224 px high.
const HEIGHT = 18_000;
const VIEW = 224;
const atOffset = (scrollTop: number) => ({ scrollTop, scrollHeight: HEIGHT, clientHeight: VIEW });
const bottom = HEIGHT - VIEW;

// Paged up far enough that the newest pages were dropped: older and newer pages both exist.
const farUp: HeldPages = { atNewest: false, hasOlder: true, hasNewer: true, fetchingOlder: false, fetchingNewer: false };
const atNewest: HeldPages = { ...farUp, atNewest: true, hasNewer: false };

describe('which page of history the list fetches', () => {
  it.each([
    // paging up: the user asks for older messages at the top
    { what: 'asked at the top', top: 0, held: farUp, asked: true, page: 'older' },
    { what: 'asked while the newest page is held', top: 0, held: atNewest, asked: true, page: 'older' },
    { what: 'asked with no older page left', top: 0, held: { ...farUp, hasOlder: false }, asked: true, page: null },
    { what: 'asked while an older page comes', top: 0, held: { ...farUp, fetchingOlder: true }, asked: true, page: null },
    { what: 'asked while a newer page comes', top: 0, held: { ...farUp, fetchingNewer: true }, asked: true, page: null },
    // at or near the top no newer page is fetched: it would drop the oldest held page
    { what: 'at the top', top: 0, held: farUp, asked: false, page: null },
    { what: 'near the top', top: 400, held: farUp, asked: false, page: null },
    { what: 'at the top of a list whose end looks near', top: 0, held: farUp, asked: false, page: null, height: 500 },
    { what: 'in the middle', top: HEIGHT / 2, held: farUp, asked: false, page: null },
    // scrolling down to the end of what is held
    { what: 'near the end', top: bottom - 400, held: farUp, asked: false, page: 'newer' },
    { what: 'just short of the end margin', top: bottom - 401, held: farUp, asked: false, page: null },
    { what: 'at the end', top: bottom, held: farUp, asked: false, page: 'newer' },
    { what: 'at the end while a newer page comes', top: bottom, held: { ...farUp, fetchingNewer: true }, asked: false, page: null },
    { what: 'at the end while an older page comes', top: bottom, held: { ...farUp, fetchingOlder: true }, asked: false, page: null },
    { what: 'at the end of the newest page', top: bottom, held: atNewest, asked: false, page: null },
    { what: 'at the end with nothing newer', top: bottom, held: { ...farUp, hasNewer: false }, asked: false, page: null },
  ])('$what: $page', ({ top, held, asked, page, height }) => {
    const view = height === undefined ? atOffset(top) : { scrollTop: top, scrollHeight: height, clientHeight: VIEW };
    expect(pageToFetch(view, held, asked)).toBe(page);
  });
});

describe('paging up a long history', () => {
  // A list 300 px high at the page's top over messages 36 px high each: the engine's layout, worked out here.
  const ROW = 36;
  const box = { top: 0, ids: [] as string[] };
  const proto = HTMLElement.prototype;
  const descriptor = Object.getOwnPropertyDescriptor(Element.prototype, 'scrollTop')!;
  beforeEach(() => {
    vi.spyOn(proto, 'scrollHeight', 'get').mockImplementation(() => box.ids.length * ROW);
    vi.spyOn(proto, 'clientHeight', 'get').mockReturnValue(300);
    vi.spyOn(proto, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const index = this.dataset.row === undefined ? -1 : box.ids.indexOf(this.dataset.row);
      const top = index < 0 ? 0 : index * ROW - box.top;
      return { top, bottom: index < 0 ? 300 : top + ROW, left: 0, right: 300, width: 300, height: ROW, x: 0, y: top, toJSON: () => ({}) };
    });
    Object.defineProperty(proto, 'scrollTop', {
      configurable: true,
      get: () => box.top,
      set: (v: number) => {
        box.top = Math.max(0, Math.min(v, box.ids.length * ROW - 300));
      },
    });
  });
  afterEach(() => {
    Object.defineProperty(Element.prototype, 'scrollTop', descriptor);
    delete (proto as unknown as Record<string, unknown>).scrollTop;
    vi.restoreAllMocks();
  });
  const frame = () => act(async () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  const msg = (i: number): Message => ({
    id: `m${i}`,
    conversationId: 'c1',
    senderId: 'u2',
    content: `text ${i}`,
    messageType: 'text',
    metadata: {},
    createdAt: '2026-12-16T09:00:00Z',
    readAt: null,
  });
  const bob: Participant = { id: 'u2', username: 'bob', displayName: 'Bob', presenceStatus: 'online' };
  const props = (messages: Message[], extra: Partial<MessageListProps> = {}): MessageListProps => {
    box.ids = messages.map((m) => m.id);
    return {
      messages,
      participants: [bob],
      contact: bob,
      displayName: 'Bob',
      hasNextPage: true,
      isFetchingNextPage: false,
      historyLoaded: true,
      fetchNextPage: vi.fn(),
      isSending: false,
      isLoading: false,
      resolveError: null,
      callError: null,
      ...extra,
    };
  };
  const drawn = () => screen.queryAllByTestId('message-item').map((item) => item.dataset.messageId);

  it('a drawing between the scroll to the top and its scroll event leaves the list at its top; an older page keeps the first message in place', async () => {
    const held = Array.from({ length: 500 }, (_, i) => msg(i + 500));
    const { rerender } = render(<MessageList {...props(held)} />);
    await frame();
    box.top = 9000;
    fireEvent.scroll(screen.getByTestId('message-list'));
    await frame();
    // The wheel takes the list to its top; a click redraws the list before the scroll event comes.
    box.top = 0;
    const fetchNextPage = vi.fn();
    rerender(<MessageList {...props(held, { fetchNextPage })} />);
    fireEvent.click(screen.getByRole('button', { name: 'Load More Messages' }));
    expect(fetchNextPage).toHaveBeenCalledTimes(1);
    rerender(<MessageList {...props(held, { fetchNextPage, isFetchingNextPage: true })} />);
    expect(box.top).toBe(0);
    fireEvent.scroll(screen.getByTestId('message-list'));
    await frame();
    expect(drawn()).toContain('m500');
    // The older page comes; the newest page is dropped (ten pages held at most).
    const older = Array.from({ length: 500 }, (_, i) => msg(i + 450));
    rerender(<MessageList {...props(older, { atNewest: false, hasPreviousPage: true, fetchPreviousPage: vi.fn() })} />);
    await frame();
    expect(box.top).toBe(50 * ROW);
    expect(drawn()).toContain('m500');
  });

  it('a list at its bottom taken to its top keeps the top when the older page is drawn before the scroll event comes', async () => {
    const newest = Array.from({ length: 50 }, (_, i) => msg(i + 500));
    const fetchNextPage = vi.fn();
    const { rerender } = render(<MessageList {...props(newest, { fetchNextPage })} />);
    await frame();
    expect(box.top).toBe(50 * ROW - 300);
    // The wheel takes the list to its top; the click and the older page both come before the scroll event.
    box.top = 0;
    fireEvent.click(screen.getByRole('button', { name: 'Load More Messages' }));
    expect(fetchNextPage).toHaveBeenCalledTimes(1);
    rerender(<MessageList {...props(newest, { fetchNextPage, isFetchingNextPage: true })} />);
    const older = Array.from({ length: 100 }, (_, i) => msg(i + 450));
    rerender(<MessageList {...props(older, { fetchNextPage })} />);
    await frame();
    // The message that was first in view stays where it was: one page down, not at the bottom.
    expect(box.top).toBe(50 * ROW);
    fireEvent.scroll(screen.getByTestId('message-list'));
    await frame();
    expect(box.top).toBe(50 * ROW);
  });
});
