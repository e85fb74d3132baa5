// A process tree read from /proc: its members and the memory they use together (Linux only).
import { readFileSync, readdirSync } from 'node:fs';

// A process and all its descendants, from /proc.
export function processTree(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}
  }
  const out = [];
  const walk = (p) => {
    out.push(p);
    for (const c of children.get(p) ?? []) walk(c);
  };
  walk(pid);
  return out;
}

// RSS, PSS and USS (private pages only: unlike PSS, not moved by other programs mapping the same
// libraries) summed over a process tree (smaps_rollup), in MiB.
export function treeMemory(pid) {
  let rss = 0;
  let pss = 0;
  let uss = 0;
  const field = (text, name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0);
  for (const p of processTree(pid)) {
    try {
      const text = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      rss += field(text, 'Rss');
      pss += field(text, 'Pss');
      uss += field(text, 'Private_Clean') + field(text, 'Private_Dirty');
    } catch {}
  }
  return { rssMiB: rss / 1024, pssMiB: pss / 1024, ussMiB: uss / 1024 };
}
