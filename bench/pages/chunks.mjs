// Which scripts each page of the built front end loads (its entry and every chunk it imports statically),
// and their bytes, from web/dist. Not a test.
//   node bench/pages/chunks.mjs [--dist web/dist]
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const argv = process.argv.slice(2);
const dist = path.resolve(argv[argv.indexOf('--dist') + 1] && argv.includes('--dist') ? argv[argv.indexOf('--dist') + 1] : path.join(root, 'web/dist'));

function closure(file, seen = new Set()) {
  if (seen.has(file)) return seen;
  seen.add(file);
  const text = readFileSync(path.join(dist, file), 'utf8');
  for (const m of text.matchAll(/(?:import|from)\s*["'](\.\/[^"']+\.js)["']/g)) closure(path.join('assets', m[1].slice(2)), seen);
  return seen;
}

const pages = {};
for (const html of readdirSync(dist).filter((f) => f.endsWith('.html')).sort()) {
  const text = readFileSync(path.join(dist, html), 'utf8');
  const entries = [...text.matchAll(/<script type="module"[^>]*src="\/?([^"]+\.js)"/g)].map((m) => m[1]);
  const files = new Set();
  for (const e of entries) closure(e, files);
  const list = [...files].sort();
  const bytes = list.reduce((n, f) => n + readFileSync(path.join(dist, f)).length, 0);
  pages[html] = { kib: Math.round(bytes / 102.4) / 10, scripts: list.map((f) => path.basename(f)) };
}
console.log(JSON.stringify(pages, null, 2));
