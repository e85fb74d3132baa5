import { pageToFetch, type HeldPages } from '@/features/conversation/message-list/paging';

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
