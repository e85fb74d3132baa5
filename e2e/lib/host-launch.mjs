// Starts the real host under its own Xvfb display with its own temporary HOME and XDG folders,
// and connects puppeteer to its pages over the DevTools protocol.
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { startDisplay } from './display.mjs';
import { hostBinary, repoRoot } from './paths.mjs';
import { sleep, waitFor } from './wait.mjs';

export { hostBinary, puppeteer, repoRoot, sleep, waitFor };

export async function freePort() {
  return new Promise((resolvePort, reject) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolvePort(port));
    });
  });
}

function collect(stream) {
  const chunks = [];
  stream.on('data', (d) => chunks.push(d));
  return () => Buffer.concat(chunks).toString('utf8');
}

function killTree(child, signal = 'SIGKILL') {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  try {
    child.kill(signal);
  } catch {
    /* already gone */
  }
}

/**
 * Starts Xvfb and the host.
 * options: env (extra environment), home (use this HOME instead of a new temporary one),
 *          debug (false: no DevTools endpoint and no connection, e.g. to measure the host alone),
 *          xvfb (false: use the running display number `display`),
 *          args (host arguments), display (X display number), keepHome (leave the folders),
 *          beforeHost({display, home, runtimeDir}) -> child processes to start first.
 * Returns { browser, pageFor(label), pages(), stop(), exitCode, exited, stdout(), stderr(),
 *           home, dataHome, configHome, appDataDir, display, port, host }.
 */
export async function launchHost(options = {}) {
  if (!existsSync(hostBinary)) throw new Error(`host binary missing: ${hostBinary} (build first)`);
  const debug = options.debug !== false;
  const port = debug ? await freePort() : null;
  const home = options.home ?? mkdtempSync(join(tmpdir(), 'velmor-host-'));
  const dataHome = join(home, '.local', 'share');
  const configHome = join(home, '.config');
  mkdirSync(dataHome, { recursive: true });
  mkdirSync(configHome, { recursive: true });
  const runtimeDir = join(home, 'run');
  mkdirSync(runtimeDir, { recursive: true, mode: 0o700 });
  chmodSync(runtimeDir, 0o700);

  const extra = [];
  let display = options.display;
  if (options.xvfb !== false) {
    const screen = await startDisplay({ number: options.display });
    display = screen.number;
    extra.push(screen.xvfb);
  }
  // Helpers that must run on the display before the host (a tray program, a sound server):
  // `beforeHost({display, home, env})` returns child processes to end with the host.
  if (options.beforeHost) {
    const started = await options.beforeHost({ display, home, runtimeDir: join(home, 'run') });
    for (const p of [].concat(started || [])) extra.push(p);
  }

  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_DATA_HOME: dataHome,
    XDG_CONFIG_HOME: configHome,
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: runtimeDir,
    DISPLAY: `:${display}`,
    QT_QPA_PLATFORM: 'xcb',
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_REMOTE_DEBUGGING: port ? `127.0.0.1:${port}` : undefined,
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    LANG: 'C.UTF-8',
    // No stray session bus: tests that want one start their own and pass its address.
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(home, 'no-session-bus')}`,
    PULSE_SERVER: `unix:${join(runtimeDir, 'pulse', 'native')}`,
    ...options.env,
  };
  for (const [k, v] of Object.entries(env)) if (v === undefined) delete env[k];

  const host = spawn(hostBinary, options.args ?? [], { env, stdio: ['ignore', 'pipe', 'pipe'], cwd: home });
  const stdout = collect(host.stdout);
  const stderr = collect(host.stderr);
  const exited = new Promise((r) => host.on('exit', (code, signal) => r(code ?? (signal ? `signal ${signal}` : null))));

  let browser = null;
  const stop = async () => {
    // Processes first, so that nothing is left behind whatever the connection does.
    killTree(host, 'SIGKILL');
    if (browser) {
      try {
        await Promise.resolve(browser.disconnect()).catch(() => {});
      } catch {
        /* ignore */
      }
    }
    await Promise.race([exited, sleep(5000)]);
    for (const p of extra) killTree(p, 'SIGKILL');
    if (!options.keepHome && !options.home) rmSync(home, { recursive: true, force: true });
  };

  if (debug) try {
    browser = await waitFor(
      async () => {
        if (host.exitCode !== null) throw new Error(`host exited with ${host.exitCode}: ${stderr()}`);
        return puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
      },
      { timeout: 30000, interval: 250, what: 'the host DevTools endpoint' },
    );
  } catch (e) {
    await stop();
    throw e;
  }

  // The page of the window with this label, once its bridge is up.
  const pageFor = (label, { timeout = 20000 } = {}) =>
    waitFor(
      async () => {
        for (const target of browser.targets()) {
          if (target.type() !== 'page') continue;
          const page = await target.page();
          if (!page) continue;
          const l = await page
            .evaluate(() => (window.__VELMOR__ && window.__VELMOR_WINDOW__ ? window.__VELMOR_WINDOW__.label : null))
            .catch(() => null);
          if (l === label) return page;
        }
        return null;
      },
      { timeout, what: `the page of window "${label}"` },
    );

  // The first page whose address `match` accepts, once it has loaded (e.g. before any bridge is up).
  const pageWhere = (match, { timeout = 30000 } = {}) =>
    waitFor(
      async () => {
        for (const target of browser.targets()) {
          if (target.type() !== 'page' || !match(target.url())) continue;
          const page = await target.page();
          if (page && (await page.evaluate(() => document.readyState).catch(() => null)) === 'complete') return page;
        }
        return null;
      },
      { timeout, what: 'a page matching the address test' },
    );

  const appDataDir = join(dataHome, 'com.pelkamo.velmor-messenger');
  return {
    browser,
    pageFor,
    pageWhere,
    pages: () => browser.pages(),
    stop,
    exited,
    get exitCode() {
      return host.exitCode;
    },
    stdout,
    stderr,
    home,
    dataHome,
    configHome,
    appDataDir,
    display,
    port,
    host,
    env,
  };
}

// Calls a command or platform operation from a page, answering {ok, value} or {ok: false, error}.
export function invokeFrom(page, command, args = {}) {
  return page.evaluate(
    (c, a) =>
      window.__VELMOR__.core.invoke(c, a).then(
        (value) => ({ ok: true, value }),
        (error) => ({ ok: false, error: String(error) }),
      ),
    command,
    args,
  );
}

// Opens a window with one of the program's pages from a page (a small frameless one by default).
export function openWindow(from, label, url, options = {}) {
  return invokeFrom(from, 'plugin:webview|create_webview_window', {
    options: { label, url, width: 320, height: 200, decorations: false, ...options },
  });
}

// Records the payloads of one event in the page; returns a function that reads them.
export async function recordEvent(page, event) {
  await page.evaluate(async (name) => {
    window.__seen = window.__seen || {};
    window.__seen[name] = [];
    await window.__VELMOR__.event.listen(name, (e) => window.__seen[name].push(e.payload));
  }, event);
  return () => page.evaluate((name) => window.__seen[name], event);
}

// A tray program (Debian's trayer) in the top left corner of the display, for the host's tray
// icon; `icon` is the centre of its first (the host's only) icon. Resolves once it is mapped (on a
// loaded machine that took more than 20 s).
export async function startTrayer(display) {
  const env = { ...process.env, DISPLAY: typeof display === 'number' ? `:${display}` : display };
  const trayer = spawn(
    'trayer',
    ['--edge', 'top', '--align', 'left', '--widthtype', 'pixel', '--width', '64', '--height', '24', '--SetDockType', 'true'],
    { env, stdio: ['ignore', 'ignore', 'pipe'] },
  );
  let stderr = '';
  trayer.stderr.on('data', (d) => (stderr += d));
  try {
    await waitFor(
      () => {
        if (trayer.exitCode !== null) throw new Error(`trayer ended with ${trayer.exitCode}: ${stderr}`);
        return execFileSync('xdotool', ['search', '--onlyvisible', '--class', 'trayer'], { env, encoding: 'utf8' }).trim();
      },
      { timeout: 60000, interval: 200, what: 'the tray program' },
    );
  } catch (e) {
    trayer.kill('SIGKILL');
    throw e;
  }
  return Object.assign(trayer, { icon: { x: 12, y: 12 } });
}

// Starts the host once more as it was started (same HOME, profile and display), as a user does from
// the menu while it runs. Resolves with its exit code, its output and how long it ran (ms).
export function startAgain(host, { timeout = 20000 } = {}) {
  const started = Date.now();
  const child = spawn(hostBinary, [], { env: host.env, stdio: ['ignore', 'pipe', 'pipe'], cwd: host.home });
  const stdout = collect(child.stdout);
  const stderr = collect(child.stderr);
  return new Promise((resolveRun, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the second start still runs after ${timeout} ms: ${stderr()}`));
    }, timeout);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolveRun({ code: code ?? `signal ${signal}`, ms: Date.now() - started, stdout: stdout(), stderr: stderr() });
    });
  });
}
