// The outside programs a test needs. tools/apt-packages.txt installs every one of them, so a missing
// program is a broken set-up and fails the test file instead of skipping it quietly.
import { spawnSync } from 'node:child_process';

export function which(cmd) {
  const r = spawnSync('sh', ['-c', 'command -v "$1"', 'sh', cmd], { encoding: 'utf8' });
  return r.status === 0 ? r.stdout.trim() : null;
}

export const missingTools = (cmds) => cmds.filter((cmd) => !which(cmd));

// Throws (failing the file that calls it at load) when a program is missing.
export function needs(...cmds) {
  const missing = missingTools(cmds);
  if (missing.length) throw new Error(`not available: ${missing.join(', ')} (installed by tools/apt-packages.txt)`);
}

// The same for modules of the system's Python (the one Debian's packages install into) that a test's
// helper scripts import.
export function needsPython(...modules) {
  const r = spawnSync('/usr/bin/python3', ['-c', modules.map((m) => `import ${m}`).join('; ')], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`not available: python3 modules ${modules.join(', ')} (tools/apt-packages.txt)\n${r.stderr}`);
}
