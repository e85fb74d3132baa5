// The floor of the idle row "signed in, main window shown": a bare engine page of the main window's size
// holding the same generated avatars, at the same places and sizes, animated by the front end's own
// avatar arithmetic at the same rate (a step every 16 ms, a draw only for a step that looks different,
// a wake-up only when one is due), and nothing else. Built from the signed-in main window's page.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { repoRoot as root } from '../../e2e/lib/paths.mjs';

const require = createRequire(path.join(root, 'web', 'package.json'));

/** The avatar arithmetic of the front end as a plain module script (its types stripped). */
function avatarMath() {
  const ts = require('typescript');
  const source = readFileSync(path.join(root, 'web', 'src', 'features', 'avatar', 'avatar-math.ts'), 'utf8');
  return ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2020 } }).outputText;
}

/** The avatars of `page` as they are drawn now: their markup placed where they are, their names and palette. */
export function avatarsOf(page) {
  return page.evaluate(() => {
    const palette = ['#0481f6', '#4edfb3', '#ff005b', '#ff7d10', '#ffb238'];
    const avatars = [...document.querySelectorAll('[data-part=face]')].map((face) => {
      const svg = face.closest('svg');
      const box = svg.getBoundingClientRect();
      const copy = svg.cloneNode(true);
      copy.removeAttribute('class');
      copy.setAttribute('style', `position:absolute;left:${box.left}px;top:${box.top}px;width:${box.width}px;height:${box.height}px`);
      // The row's name (its first line of text; the presence dot before it is a span too): the avatar's seed.
      const name = svg.closest('[data-testid=contact-row]')?.querySelector('span.truncate')?.textContent ?? '';
      return { markup: copy.outerHTML, name };
    });
    return { avatars, palette, width: innerWidth, height: innerHeight };
  }).then((drawn) => {
    // Avatars of one seed move in step and share every frame: a reference of nameless copies paints far
    // fewer frames than the window it stands for.
    const unnamed = drawn.avatars.filter((a) => !a.name).length;
    if (unnamed > 0) throw new Error(`${unnamed} of ${drawn.avatars.length} avatars have no name to seed their copy`);
    return drawn;
  });
}

// Draws every avatar's face on one timer, as the front end's clock does.
const DRIVER = `
const FACE_SCALE = 2.5;
const list = [...document.querySelectorAll('[data-part=face]')].map((face, i) => ({
  face, svg: face.closest('svg'), data: deriveAvatar(NAMES[i], PALETTE), start: performance.now(), drawn: -1, shown: null, due: 0,
}));
function paint(a, pose, frame) {
  const [mouth, left, right] = a.face.children;
  const y = 19 + a.data.mouthSpread + pose.breathingOffset;
  if (pose.talking) {
    mouth.setAttribute('d', 'M15 ' + y + 'c2 1 4 1 6 0');
    mouth.setAttribute('stroke', a.data.faceColor);
    mouth.setAttribute('fill', 'none');
    mouth.setAttribute('stroke-linecap', 'round');
  } else {
    mouth.setAttribute('d', 'M13,' + y + ' a1,0.75 0 0,0 10,0');
    mouth.removeAttribute('stroke');
    mouth.setAttribute('fill', a.data.faceColor);
    mouth.removeAttribute('stroke-linecap');
  }
  left.setAttribute('height', String(pose.eyeHeight));
  right.setAttribute('height', String(pose.eyeHeight));
  a.face.dataset.frame = String(frame);
}
function step(a, now) {
  const frame = Math.max(0, Math.floor((now - a.start) / FRAME_MS));
  const unitPx = (a.svg.getBoundingClientRect().width / SIZE) * FACE_SCALE * (devicePixelRatio || 1);
  if (frame > a.drawn) {
    const pose = facePose(a.data, frame);
    if (!a.shown || looksDifferent(a.shown, pose, unitPx)) {
      a.drawn = frame;
      a.shown = pose;
      paint(a, pose, frame);
    }
  }
  a.due = a.start + nextVisibleStep(a.data, a.shown, Math.max(frame, a.drawn) + 1, unitPx) * FRAME_MS;
}
function tick() {
  const now = performance.now();
  for (const a of list) if (a.due <= now) step(a, now);
  setTimeout(tick, Math.max(0, Math.min(...list.map((a) => a.due)) - performance.now()));
}
for (const a of list) step(a, performance.now());
if (ANIMATE) tick();
`;

/** Writes the reference page into `dir` (as index.html): animated, or the same page standing still. */
export function writeReferencePage(dir, { avatars, palette, width, height }, { animate }) {
  mkdirSync(dir, { recursive: true });
  const html = `<!doctype html>
<html><head><meta charset="utf-8"><title>avatars</title>
<style>html, body { margin: 0; width: ${width}px; height: ${height}px; overflow: hidden; background: #fff; }</style>
</head><body>
${avatars.map((a) => a.markup).join('\n')}
<script type="module">
${avatarMath()}
const NAMES = ${JSON.stringify(avatars.map((a) => a.name))};
const PALETTE = ${JSON.stringify(palette)};
const ANIMATE = ${animate ? 'true' : 'false'};
${DRIVER}
</script>
</body></html>
`;
  writeFileSync(path.join(dir, 'index.html'), html);
}
