// Starts the real host binary on a private display with its own home and DevTools port.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import puppeteer from 'puppeteer-core';
import { startDisplay } from './display.mjs';
import { freePort } from './host-launch.mjs';

const root = resolve(import.meta.dirname, '..', '..');
export const hostBinary =
  process.env.VELMOR_HOST_BIN ?? join(process.env.VELMOR_BUILD_DIR ?? join(root, 'build'), 'host', 'velmor-messenger');

export { freePort };

export async function launchHost({ args = [], env = {}, debug = true, home } = {}) {
  const display = await startDisplay();
  const dir = home ?? mkdtempSync(join(tmpdir(), 'velmor-host-'));
  const port = debug ? await freePort() : null;
  const childEnv = {
    PATH: process.env.PATH,
    HOME: dir,
    XDG_DATA_HOME: join(dir, 'data'),
    XDG_CONFIG_HOME: join(dir, 'config'),
    XDG_RUNTIME_DIR: dir,
    DISPLAY: display.display,
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    ...(port ? { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` } : {}),
    ...env,
  };
  for (const [k, v] of Object.entries(childEnv)) if (v === undefined) delete childEnv[k];
  const child = spawn(hostBinary, args, { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => (stdout += d));
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((res) => child.once('exit', (code, signal) => res({ code, signal })));

  let browser = null;
  const host = {
    child,
    dir,
    display: display.display,
    exited,
    get stdout() {
      return stdout;
    },
    get stderr() {
      return stderr;
    },
    async browser() {
      if (browser) return browser;
      const deadline = Date.now() + 30000;
      let lastError;
      while (Date.now() < deadline) {
        if (child.exitCode !== null) throw new Error(`host exited early (${child.exitCode}): ${stderr}`);
        try {
          browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
          return browser;
        } catch (e) {
          lastError = e;
          await delay(200);
        }
      }
      throw lastError ?? new Error('DevTools did not come up');
    },
    // The page whose URL matches, once it has loaded.
    async page(match, timeoutMs = 30000) {
      const b = await host.browser();
      const deadline = Date.now() + timeoutMs;
      while (Date.now() < deadline) {
        for (const target of b.targets()) {
          if (target.type() === 'page' && match(target.url())) {
            const page = await target.page();
            if (page) {
              await page.waitForFunction(() => document.readyState === 'complete', { timeout: timeoutMs });
              return page;
            }
          }
        }
        await delay(100);
      }
      throw new Error('page not found');
    },
    async stop() {
      if (browser) await browser.disconnect().catch(() => {});
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(timer);
      }
      await display.stop();
      if (!home) rmSync(dir, { recursive: true, force: true });
    },
  };
  return host;
}
