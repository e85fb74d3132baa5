export type EmoticonCategory = 'smile' | 'object' | 'symbol' | 'other';

export interface Emoticon {
  /** Stable key; also the base name of the picture. Text messages carry it as `code`. */
  id: string;
  name: string;
  /** The first one is the main shortcut, the one the picker shows and inserts. */
  shortcuts: readonly string[];
  imageUrl: string;
  category: EmoticonCategory;
}

export interface EmoticonMatch {
  shortcut: string;
  emoticon: Emoticon;
  /** Index of the first UTF-16 code unit of the shortcut in the text. */
  startIndex: number;
  /** Index just after the shortcut's last code unit. */
  endIndex: number;
}

const entry = (id: string, name: string, category: EmoticonCategory, ...shortcuts: string[]): Emoticon =>
  Object.freeze({ id, name, shortcuts: Object.freeze(shortcuts), imageUrl: `/emoticons/${id}.gif`, category });

/** The catalogue, in picker order. */
export const EMOTICONS: readonly Emoticon[] = Object.freeze([
  entry('regular_smile', 'Smile', 'smile', ':)', ':-)'),
  entry('sad_smile', 'Sad', 'smile', ':(', ':-('),
  entry('wink_smile', 'Wink', 'smile', ';)', ';-)'),
  entry('tongue_smile', 'Tongue', 'smile', ':P', ':-P', ':p', ':-p'),
  entry('teeth_smile', 'Big Grin', 'smile', ':D', ':-D', ':d', ':-d'),
  entry('confused_smile', 'Confused', 'smile', ':S', ':-S', ':s', ':-s'),
  entry('cry_smile', 'Crying', 'smile', ":'(", ":'-("),
  entry('angry_smile', 'Angry', 'smile', ':@', ':-@'),
  entry('angel_smile', 'Angel', 'smile', '(A)', '(a)'),
  entry('devil_smile', 'Devil', 'smile', '(6)'),
  entry('red_smile', 'Embarrassed', 'smile', ':$', ':-$'),
  entry('shades_smile', 'Cool', 'smile', '(H)', '(h)', '8-)'),
  entry('omg_smile', 'Surprised', 'smile', ':O', ':-O', ':o', ':-o'),
  entry('what_smile', 'Wondering', 'smile', ':|', ':-|'),
  entry('kiss', 'Kiss', 'smile', ':*', ':-*', '(K)', '(k)'),
  entry('baring_teeth_smile', 'Baring Teeth', 'smile', '8o|', '8-o|'),
  entry('eye_rolling_smile', 'Eye Rolling', 'smile', '8-)', '8)'),
  entry('idk_smile', "I Don't Know", 'smile', ':^)'),
  entry('nerd_smile', 'Nerd', 'smile', '8-|', '8|', 'B-|', 'B|'),
  entry('party_smile', 'Party', 'smile', '<O)', '<o)'),
  entry('sarcastic_smile', 'Sarcastic', 'smile', '^o)', '^O)'),
  entry('secret_telling_smile', 'Secret Telling', 'smile', ':-#', ':#'),
  entry('sick_smile', 'Sick', 'smile', '+o(', '+O('),
  entry('sleepy_smile', 'Sleepy', 'smile', '|-)', 'I-)', 'I)'),
  entry('thinking_smile', 'Thinking', 'smile', '*-)', '*)', ':-?', ':?'),
  entry('zip_smile', 'Zipped Lips', 'smile', ':-X', ':X', ':-x', ':x'),
  entry('heart', 'Heart', 'object', '(L)', '(l)', '<3'),
  entry('broken_heart', 'Broken Heart', 'object', '(U)', '(u)'),
  entry('rose', 'Rose', 'object', '(F)', '(f)'),
  entry('wilted_rose', 'Wilted Rose', 'object', '(W)', '(w)'),
  entry('cake', 'Cake', 'object', '(^)'),
  entry('present', 'Present', 'object', '(G)', '(g)'),
  entry('beer_mug', 'Beer', 'object', '(B)', '(b)'),
  entry('martini', 'Martini', 'object', '(D)', '(d)'),
  entry('coffee', 'Coffee', 'object', '(C)', '(c)'),
  entry('phone', 'Phone', 'object', '(T)', '(t)'),
  entry('camera', 'Camera', 'object', '(P)', '(p)'),
  entry('film', 'Film', 'object', '(~)'),
  entry('note', 'Music Note', 'object', '(8)'),
  entry('envelope', 'Email', 'object', '(E)', '(e)'),
  entry('clock', 'Clock', 'object', '(O)', '(o)'),
  entry('lightbulb', 'Light Bulb', 'object', '(I)', '(i)'),
  entry('airplane', 'Airplane', 'object', '(AP)', '(ap)'),
  entry('bowl', 'Bowl', 'object', '(||)'),
  entry('car', 'Car', 'object', '(AU)', '(au)'),
  entry('computer', 'Computer', 'object', '(CO)', '(co)'),
  entry('island', 'Island', 'object', '(IP)', '(ip)'),
  entry('mobile_phone', 'Mobile Phone', 'object', '(MP)', '(mp)'),
  entry('money', 'Money', 'object', '(MO)', '(mo)'),
  entry('pizza', 'Pizza', 'object', '(PI)', '(pi)'),
  entry('plate', 'Plate', 'object', '(PL)', '(pl)'),
  entry('soccer', 'Soccer Ball', 'object', '(SO)', '(so)'),
  entry('umbrella', 'Umbrella', 'object', '(UM)', '(um)'),
  entry('star', 'Star', 'symbol', '(*)'),
  entry('moon', 'Moon', 'symbol', '(S)', '(s)'),
  entry('thumbs_up', 'Thumbs Up', 'symbol', '(Y)', '(y)'),
  entry('thumbs_down', 'Thumbs Down', 'symbol', '(N)', '(n)'),
  entry('lightning', 'Lightning', 'symbol', '(LI)', '(li)'),
  entry('stormy', 'Stormy', 'symbol', '(ST)', '(st)'),
  entry('cat', 'Cat', 'other', '(@)'),
  entry('dog', 'Dog', 'other', '(&)'),
  entry('bat', 'Bat', 'other', '(%)'),
  entry('guy', 'Guy', 'other', '(Z)', '(z)'),
  entry('girl', 'Girl', 'other', '(X)', '(x)'),
  entry('guy_hug', 'Guy Hug', 'other', '({)'),
  entry('girl_hug', 'Girl Hug', 'other', '(})'),
  entry('messenger', 'QIV Messenger', 'other', '(M)', '(m)'),
  entry('black_sheep', 'Black Sheep', 'other', '(BAH)', '(bah)'),
  entry('snail', 'Snail', 'other', '(SN)', '(sn)'),
]);

const BY_ID = new Map<string, Emoticon>(EMOTICONS.map((e) => [e.id, e]));

// Shortcut -> emoticon id. A shortcut listed by two records belongs to the later one ("8-)" is Eye Rolling);
// re-setting a key keeps its first place in the map's order.
const SHORTCUT_MAP = new Map<string, string>();
for (const emoticon of EMOTICONS) {
  for (const shortcut of emoticon.shortcuts) SHORTCUT_MAP.set(shortcut, emoticon.id);
}

/** The distinct shortcuts, longest first; equal lengths keep the map's order (the sort is stable). */
export const SHORTCUTS_BY_LENGTH: readonly string[] = Object.freeze(
  [...SHORTCUT_MAP.keys()].sort((a, b) => b.length - a.length),
);

const SHORTCUT_EMOTICONS: ReadonlyArray<readonly [string, Emoticon]> = SHORTCUTS_BY_LENGTH.map(
  (shortcut) => [shortcut, BY_ID.get(SHORTCUT_MAP.get(shortcut) as string) as Emoticon] as const,
);

export function getEmoticonById(id: string): Emoticon | undefined {
  return BY_ID.get(id);
}

export function getEmoticonByShortcut(shortcut: string): Emoticon | undefined {
  const id = SHORTCUT_MAP.get(shortcut);
  return id === undefined ? undefined : BY_ID.get(id);
}

/**
 * The emoticon shortcuts found in a text, ordered by position. Longer shortcuts claim their characters first;
 * a shortcut never matches over characters already claimed. Matching is exact and case-sensitive and looks
 * inside words too.
 */
export function findEmoticons(text: string): EmoticonMatch[] {
  if (!text) return [];
  const taken = new Uint8Array(text.length);
  const matches: EmoticonMatch[] = [];
  for (const [shortcut, emoticon] of SHORTCUT_EMOTICONS) {
    const length = shortcut.length;
    for (let start = text.indexOf(shortcut); start !== -1; start = text.indexOf(shortcut, start + length)) {
      const end = start + length;
      let free = true;
      for (let i = start; i < end; i++) {
        if (taken[i]) {
          free = false;
          break;
        }
      }
      if (!free) continue;
      taken.fill(1, start, end);
      matches.push({ shortcut, emoticon, startIndex: start, endIndex: end });
    }
  }
  return matches.sort((a, b) => a.startIndex - b.startIndex);
}

export type EmoticonRun =
  | { kind: 'text'; text: string }
  | { kind: 'emoticon'; shortcut: string; emoticon: Emoticon };

/** The text cut into plain runs and emoticon runs, for display. */
export function getEmoticonRuns(text: string): EmoticonRun[] {
  const matches = findEmoticons(text);
  if (matches.length === 0) return [{ kind: 'text', text }];
  const runs: EmoticonRun[] = [];
  let cursor = 0;
  for (const match of matches) {
    if (match.startIndex > cursor) runs.push({ kind: 'text', text: text.slice(cursor, match.startIndex) });
    runs.push({ kind: 'emoticon', shortcut: match.shortcut, emoticon: match.emoticon });
    cursor = match.endIndex;
  }
  if (cursor < text.length) runs.push({ kind: 'text', text: text.slice(cursor) });
  return runs;
}
