// A private X display for one test: Xvfb on a free display number, optionally with a compositor.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { setTimeout as delay } from 'node:timers/promises';

export async function startDisplay({ compositor = false, size = '1280x1024x24' } = {}) {
  for (let attempt = 0; attempt < 20; attempt++) {
    const n = 200 + Math.floor(Math.random() * 700);
    if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue;
    const xvfb = spawn('Xvfb', [`:${n}`, '-screen', '0', size, '-nolisten', 'tcp'], { stdio: 'ignore' });
    let exited = false;
    xvfb.once('exit', () => (exited = true));
    for (let i = 0; i < 100 && !exited; i++) {
      if (existsSync(`/tmp/.X11-unix/X${n}`)) break;
      await delay(50);
    }
    if (exited || !existsSync(`/tmp/.X11-unix/X${n}`)) continue;
    const display = `:${n}`;
    const extra = [];
    if (compositor) extra.push(spawn('xcompmgr', [], { stdio: 'ignore', env: { ...process.env, DISPLAY: display } }));
    return {
      display,
      async stop() {
        for (const p of [...extra, xvfb]) if (p.exitCode === null) p.kill('SIGTERM');
        await delay(50);
      },
    };
  }
  throw new Error('could not start Xvfb');
}
