import { readdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { render } from '@testing-library/react';
import {
  EMOTICONS,
  EmoticonText,
  SHORTCUTS_BY_LENGTH,
  findEmoticons,
  getEmoticonById,
  getEmoticonByShortcut,
  getEmoticonRuns,
} from '@/features/emoticons';

describe('catalogue', () => {
  it('has 69 records with unique ids, each with its picture among the assets', () => {
    const ids = EMOTICONS.map((e) => e.id);
    expect(new Set(ids).size).toBe(69);
    const gifs = readdirSync(resolve(__dirname, '../../public/emoticons')).filter((f) => f.endsWith('.gif'));
    expect(ids.map((id) => `${id}.gif`).sort()).toEqual(gifs.sort());
    for (const e of EMOTICONS) expect(e.imageUrl).toBe(`/emoticons/${e.id}.gif`);
    expect([EMOTICONS[0]?.id, EMOTICONS[68]?.id]).toEqual(['regular_smile', 'snail']);
  });

  it('counts its categories and shortcut lengths', () => {
    const byCategory: Record<string, number> = {};
    for (const e of EMOTICONS) byCategory[e.category] = (byCategory[e.category] ?? 0) + 1;
    expect(byCategory).toEqual({ smile: 26, object: 27, symbol: 6, other: 10 });
    const byLength: Record<number, number> = {};
    for (const s of SHORTCUTS_BY_LENGTH) byLength[s.length] = (byLength[s.length] ?? 0) + 1;
    expect(SHORTCUTS_BY_LENGTH).toHaveLength(144);
    expect(byLength).toEqual({ 2: 25, 3: 88, 4: 29, 5: 2 });
  });

  it('orders the shortcuts longest first, equal lengths in catalogue order', () => {
    expect(SHORTCUTS_BY_LENGTH.slice(0, 3)).toEqual(['(BAH)', '(bah)', ":'-("]);
    const lengths = SHORTCUTS_BY_LENGTH.map((s) => s.length);
    expect(lengths).toEqual([...lengths].sort((a, b) => b - a));
    expect(SHORTCUTS_BY_LENGTH.indexOf(':-(')).toBeLessThan(SHORTCUTS_BY_LENGTH.indexOf('(D)'));
  });

  it('looks records up by id and by exact shortcut; a shared shortcut belongs to the later record', () => {
    expect(getEmoticonById('pizza')?.name).toBe('Pizza');
    expect(getEmoticonById('nope')).toBeUndefined();
    expect(getEmoticonByShortcut('8-)')?.id).toBe('eye_rolling_smile');
    expect(getEmoticonByShortcut('(H)')?.id).toBe('shades_smile');
    expect(getEmoticonByShortcut(':-p')?.id).toBe('tongue_smile');
    expect(getEmoticonByShortcut(' :)')).toBeUndefined();
    expect(getEmoticonByShortcut('(Ap)')).toBeUndefined();
  });
});

// Each expected match: [shortcut, id, startIndex, endIndex].
type Expected = Array<[string, string, number, number]>;
const cases: Array<[string, string, Expected]> = [
  ['empty text', '', []],
  ['nothing matched', 'hello (world) 12:30 p.m.', []],
  ['only one shortcut', '(8)', [['(8)', 'note', 0, 3]]],
  ['a colon before (D): Martini, not Sad', ':(D)', [['(D)', 'martini', 1, 4]]],
  ['(I) is Light Bulb, not Sleepy', '(I)', [['(I)', 'lightbulb', 0, 3]]],
  ['(PI) is Pizza', '(PI)', [['(PI)', 'pizza', 0, 4]]],
  ['(LI) is Lightning', '(LI)', [['(LI)', 'lightning', 0, 4]]],
  ['(*) is Star, not Thinking', '(*)', [['(*)', 'star', 0, 3]]],
  ['8-) is Eye Rolling', '8-)', [['8-)', 'eye_rolling_smile', 0, 3]]],
  ['a year ending in 8', 'in (1998)', [['8)', 'eye_rolling_smile', 7, 9]]],
  ['an extra closing parenthesis stays text', ':-))', [[':-)', 'regular_smile', 0, 3]]],
  ['upper-case :P', ':P', [[':P', 'tongue_smile', 0, 2]]],
  ['lower-case :p', ':p', [[':p', 'tongue_smile', 0, 2]]],
  [':-P is its own shortcut, :P not inside it', ':-P', [[':-P', 'tongue_smile', 0, 3]]],
  ['case matters', '(Ap) (Bah) (aP)', []],
  ['longest match first', '8-o| (BAH)', [['8-o|', 'baring_teeth_smile', 0, 4], ['(BAH)', 'black_sheep', 5, 10]]],
  ['equal lengths: the earlier shortcut wins', ':-(D)', [[':-(', 'sad_smile', 0, 3]]],
  ['a skipped overlap lets the next occurrence match', '(8)8)', [['(8)', 'note', 0, 3], ['8)', 'eye_rolling_smile', 3, 5]]],
  ['text at both ends', ':)hi:(', [[':)', 'regular_smile', 0, 2], [':(', 'sad_smile', 4, 6]]],
  ['adjacent codes', ':):(;)', [[':)', 'regular_smile', 0, 2], [':(', 'sad_smile', 2, 4], [';)', 'wink_smile', 4, 6]]],
  ['repeats of one shortcut', '(a)(A)(a)', [['(a)', 'angel_smile', 0, 3], ['(A)', 'angel_smile', 3, 6], ['(a)', 'angel_smile', 6, 9]]],
  ['inside words, no word boundary', 'abc<3def', [['<3', 'heart', 3, 5]]],
  ['positions count UTF-16 units', '😀 (y)', [['(y)', 'thumbs_up', 3, 6]]],
  ['sorted by position, whichever length found them', 'B| then (||)', [['B|', 'nerd_smile', 0, 2], ['(||)', 'bowl', 8, 12]]],
];

describe('findEmoticons', () => {
  it.each(cases)('%s', (_name, text, expected) => {
    const found = findEmoticons(text).map((m) => [m.shortcut, m.emoticon.id, m.startIndex, m.endIndex]);
    expect(found).toEqual(expected);
  });

  it('never lets two matches share a character', () => {
    const text = EMOTICONS.flatMap((e) => e.shortcuts).join('');
    const matches = findEmoticons(text);
    for (let i = 1; i < matches.length; i++) {
      expect(matches[i]!.startIndex).toBeGreaterThanOrEqual(matches[i - 1]!.endIndex);
    }
    for (const m of matches) expect(text.slice(m.startIndex, m.endIndex)).toBe(m.shortcut);
  });
});

describe('display runs', () => {
  it('cuts a text into text and emoticon runs', () => {
    expect(getEmoticonRuns('')).toEqual([{ kind: 'text', text: '' }]);
    expect(getEmoticonRuns('plain')).toEqual([{ kind: 'text', text: 'plain' }]);
    expect(getEmoticonRuns('(8)').map((r) => r.kind)).toEqual(['emoticon']);
    const runs = getEmoticonRuns('a (Y)(N) b');
    expect(runs.map((r) => (r.kind === 'text' ? r.text : r.emoticon.id))).toEqual(['a ', 'thumbs_up', 'thumbs_down', ' b']);
  });

  it('draws each emoticon as its picture with the typed shortcut as tooltip', () => {
    const { container } = render(<EmoticonText text="hi :-) there" />);
    const img = container.querySelector('img');
    expect(img).toHaveAttribute('src', '/emoticons/regular_smile.gif');
    expect(img).toHaveAttribute('alt', 'Smile');
    expect(img).toHaveAttribute('title', ':-)');
    expect(img).toHaveStyle({ width: '1.25rem', height: '1.25rem', verticalAlign: 'middle' });
    expect(container.textContent).toBe('hi  there');
  });
});
