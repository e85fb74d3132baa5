// A private X display for one test: Xvfb on a free display number, optionally with a compositor.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import os from 'node:os';
import { sleep } from './wait.mjs';

const taken = (n) => existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`);

// Returns { display (":N"), number, xvfb, stop() }. `number` asks for that display number.
export async function startDisplay({ compositor = false, size = '1280x1024x24', number } = {}) {
  for (let attempt = 0; attempt < 20; attempt++) {
    const n = number ?? 100 + Math.floor(Math.random() * 800);
    if (taken(n)) {
      if (number !== undefined) throw new Error(`X display :${n} is taken`);
      continue;
    }
    const xvfb = spawn('Xvfb', [`:${n}`, '-screen', '0', size, '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    xvfb.stderr.on('data', (d) => { stderr += d; });
    let exited = false;
    xvfb.once('exit', () => (exited = true));
    for (let i = 0; i < 200 && !exited && !existsSync(`/tmp/.X11-unix/X${n}`); i++) await sleep(50);
    if (exited || !existsSync(`/tmp/.X11-unix/X${n}`)) {
      if (!exited) xvfb.kill('SIGKILL');
      if (number !== undefined) throw new Error(`Xvfb :${n} failed: ${stderr}`);
      continue;
    }
    // The X server stamps each input event with its time when it takes it in: on a machine with every core busy
    // a starved server would stretch a double click past the double-click time. A real server takes input in as
    // it comes, so this one gets the processor first (where the test may raise priorities).
    try {
      os.setPriority(xvfb.pid, -10);
    } catch {
      // not allowed here: it keeps the normal priority
    }
    const display = `:${n}`;
    const extra = [];
    if (compositor) extra.push(spawn('xcompmgr', [], { stdio: 'ignore', env: { ...process.env, DISPLAY: display } }));
    return {
      display,
      number: n,
      xvfb,
      async stop() {
        const gone = [...extra, xvfb].filter((p) => p.exitCode === null && p.signalCode === null)
          .map((p) => new Promise((r) => { p.once('exit', r); p.kill('SIGTERM'); }));
        await Promise.race([Promise.all(gone), sleep(2000)]);
        for (const p of [...extra, xvfb]) if (p.exitCode === null && p.signalCode === null) p.kill('SIGKILL');
      },
    };
  }
  throw new Error('could not start Xvfb');
}
