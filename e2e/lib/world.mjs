// The world of a user-level end-to-end test: one velmor-server on the front end's build-time ports,
// one X display (with a window manager and a compositor), and any number of real hosts, each with its
// own HOME and profile, as two users on two machines would have.
//
// The embedded front end talks to 127.0.0.1:8787 and :8788, so such a test runs in a private network
// namespace whose loopback nobody else uses: `isolate()` re-runs the test file inside a fresh one
// (as root, with iproute2), with a veth pair and a default route when WebRTC needs a non-loopback
// address. Outside a namespace (not root), the file runs here, on those ports. A file that cannot run
// (a binary or a program missing, the ports taken) fails with the reason; it never passes having tested
// nothing.
//
//   const where = await isolate(import.meta.url, { veth: true });
//   if (where.run) test('...', async () => {
//     const world = await startWorld();
//     try {
//       const a = await world.host('alice');
//       ...
//     } finally { await world.stop(); }
//   });
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { hostBinary, launchHost, sleep, waitFor } from './host-launch.mjs';
import { startDisplay } from './display.mjs';
import { missingTools, needs as needTools } from './tools.mjs';
import { SERVER_BIN, startServer } from './server-harness.mjs';

export const API_PORT = 8787;
export const HOSTED_PORT = 8788;
const ipTool = ['/usr/sbin/ip', '/sbin/ip', '/usr/bin/ip', '/bin/ip'].find((p) => existsSync(p));

function portFree(port) {
  return new Promise((resolve) => {
    const srv = createServer();
    srv.once('error', () => resolve(false));
    srv.listen(port, '127.0.0.1', () => srv.close(() => resolve(true)));
  });
}

/** Whether this process runs inside a private network namespace made by `runInNamespace`. */
export const inNamespace = () => process.env.VELMOR_E2E_NETNS === '1';

/**
 * Runs node with `args` inside a fresh private network namespace (as root, with iproute2) and deletes the
 * namespace afterwards; returns spawnSync's result. options: veth (a test address and a default route that
 * stay inside, for WebRTC host candidates), timeout (ms), stdio ('pipe' to collect the output, 'inherit' to
 * show it as it comes).
 */
export function runInNamespace(args, { veth = false, timeout = 600000, stdio = 'pipe' } = {}) {
  if (!ipTool || process.getuid?.() !== 0) throw new Error('a private network namespace needs root and iproute2');
  const ns = `velmor-e2e-${process.pid}-${Math.floor(Math.random() * 1e6)}`;
  const ipns = (...a) => execFileSync(ipTool, ['netns', 'exec', ns, ipTool, ...a]);
  execFileSync(ipTool, ['netns', 'add', ns]);
  try {
    ipns('link', 'set', 'lo', 'up');
    if (veth) {
      ipns('link', 'add', 've0', 'type', 'veth', 'peer', 'name', 've1');
      ipns('addr', 'add', '198.18.0.1/32', 'dev', 've0');
      ipns('link', 'set', 've0', 'up');
      ipns('link', 'set', 've1', 'up');
      ipns('route', 'add', 'default', 'dev', 've0', 'src', '198.18.0.1');
    }
    const env = { ...process.env, VELMOR_E2E_NETNS: '1' };
    delete env.NODE_TEST_CONTEXT; // a run of its own, not a subtest of this one
    return spawnSync(ipTool, ['netns', 'exec', ns, process.execPath, ...args], {
      env,
      encoding: 'utf8',
      timeout,
      stdio,
      maxBuffer: 64 * 1024 * 1024,
    });
  } finally {
    try {
      execFileSync(ipTool, ['netns', 'del', ns]);
    } catch {
      /* already gone */
    }
  }
}

// Registers the file's one test, which fails with `reason`: what the file needs and cannot have.
function cannotRun(fileUrl, reason) {
  test(`${fileURLToPath(fileUrl).split('/').pop()} cannot run`, () => {
    assert.fail(reason);
  });
  return { run: false };
}

/**
 * Decides where the tests of this file run. Returns { run }: define the file's tests only when `run` is
 * true. When the file cannot run here (the host or server binary missing, a program missing, the ports
 * taken) it registers one test that fails with the reason. Outside a namespace (as root) it registers one
 * test that runs the whole file again inside a fresh network namespace and fails when any test there fails.
 * options: veth (a test address and a default route, for WebRTC host candidates),
 *          timeout (ms for the whole file), needs (extra programs that must exist, e.g. ['pulseaudio']).
 */
export async function isolate(fileUrl, { veth = false, timeout = 600000, needs = [] } = {}) {
  const missing = [hostBinary, SERVER_BIN].filter((p) => !existsSync(p));
  if (missing.length) return cannotRun(fileUrl, `not built: ${missing.join(', ')} (bash tools/build.sh, or set VELMOR_BUILD_DIR)`);
  const tools = missingTools(['Xvfb', ...needs]);
  if (tools.length) return cannotRun(fileUrl, `not available: ${tools.join(', ')} (installed by tools/apt-packages.txt)`);
  const inside = inNamespace();
  if (!inside && process.getuid?.() === 0 && ipTool) {
    const file = fileURLToPath(fileUrl);
    test(`${file.split('/').pop()}, in a private network namespace`, { timeout: timeout + 30000 }, () => {
      // The file's own arguments go along (a benchmark's options).
      const run = runInNamespace(['--test-reporter=tap', file, ...process.argv.slice(2)], { veth, timeout, stdio: 'pipe' });
      const output = `${run.stdout ?? ''}${run.stderr ?? ''}`;
      if (process.env.VELMOR_E2E_VERBOSE) process.stdout.write(output);
      assert.equal(run.status, 0, output);
      assert.match(output, /# fail 0/, output);
      assert.doesNotMatch(output, /# pass 0\b/, output);
    });
    return { run: false };
  }
  if (!inside && !((await portFree(API_PORT)) && (await portFree(HOSTED_PORT)))) {
    return cannotRun(fileUrl, `ports ${API_PORT}/${HOSTED_PORT} are in use (run as root for a private network namespace, or free them)`);
  }
  return { run: true };
}

// A PulseAudio server of the test's own: a 440 Hz sine source as the default input and a null sink as
// the default output. Returns { server (the PULSE_SERVER value), stop() }.
async function startPulse(dir) {
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const socket = join(dir, 'native');
  const child = spawn(
    'pulseaudio',
    [
      '-n', '--daemonize=no', '--exit-idle-time=-1', '--disallow-exit', '--use-pid-file=no', '--system=false',
      '--log-target=stderr', '--log-level=error',
      '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`,
      '-L', 'module-null-sink sink_name=velmor_sink',
      '-L', 'module-sine-source source_name=velmor_sine frequency=440',
      '-L', 'module-always-sink',
    ],
    {
      stdio: ['ignore', 'ignore', 'pipe'],
      env: { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, PULSE_RUNTIME_PATH: dir, PULSE_STATE_PATH: dir },
    },
  );
  let err = '';
  child.stderr.on('data', (d) => (err += d));
  const server = `unix:${socket}`;
  await waitFor(() => child.exitCode === null && existsSync(socket), { timeout: 10000, what: `pulseaudio (${err})` });
  const pactl = (...args) =>
    spawnSync('pactl', args, { env: { ...process.env, PULSE_SERVER: server }, encoding: 'utf8' });
  await waitFor(() => pactl('info').status === 0, { timeout: 10000, what: 'pulseaudio answering' });
  pactl('set-default-source', 'velmor_sine');
  pactl('set-default-sink', 'velmor_sink');
  return {
    server,
    pactl,
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM');
      await Promise.race([new Promise((r) => child.once('exit', r)), sleep(3000)]);
      if (child.exitCode === null) child.kill('SIGKILL');
    },
  };
}

/**
 * Starts the server (on the build-time ports), the display and optional helpers.
 * options: serverArgs (extra velmor-server arguments), serverEnv (its environment), windowManager (openbox, default true),
 *          compositor (xcompmgr, default true), pulse (a PulseAudio server for the hosts, default false),
 *          size (screen size, default 1280x1024x24), hostEnv (environment for every host).
 * Returns { server, display, displayNumber, pulse, host(name, options), hosts, stopServer(), startServer(), stop() }.
 */
/**
 * Inside the private namespace: what is sent to the backend server's API port (uploads, request bodies) goes
 * through a line of `rate` (tc's units, e.g. '16mbit'), so that an upload lasts long enough to act during it;
 * everything else (the realtime service, replies, downloads) keeps its speed. Returns the function that
 * lifts it. Needs `tc` (iproute2) and the namespace that `isolate` makes.
 */
export function slowUploads(rate) {
  if (process.env.VELMOR_E2E_NETNS !== '1') throw new Error('slowUploads needs the private network namespace of isolate()');
  const tc = (...args) => execFileSync('tc', args, { stdio: 'pipe' });
  tc('qdisc', 'add', 'dev', 'lo', 'root', 'handle', '1:', 'htb', 'default', '20', 'r2q', '1000');
  try {
    tc('class', 'add', 'dev', 'lo', 'parent', '1:', 'classid', '1:10', 'htb', 'rate', rate);
    tc('class', 'add', 'dev', 'lo', 'parent', '1:', 'classid', '1:20', 'htb', 'rate', '100gbit');
    tc('filter', 'add', 'dev', 'lo', 'protocol', 'ip', 'parent', '1:', 'prio', '1', 'u32', 'match', 'ip', 'dport', String(API_PORT), '0xffff', 'flowid', '1:10');
  } catch (error) {
    tc('qdisc', 'del', 'dev', 'lo', 'root');
    throw error;
  }
  return () => tc('qdisc', 'del', 'dev', 'lo', 'root');
}

export async function startWorld(options = {}) {
  const root = mkdtempSync(join(tmpdir(), 'velmor-world-'));
  const started = [];
  const cleanups = [];
  const world = { root, hosts: [] };
  // The server's data lives in the world's folder, so that a test can stop the server and start it again
  // on the same data (an outage); the folder goes with the world.
  const startWorldServer = () =>
    startServer({
      args: ['--api-port', String(API_PORT), '--hosted-port', String(HOSTED_PORT), ...(options.serverArgs ?? [])],
      env: options.serverEnv ?? {},
      dataDir: join(root, 'server-data'),
    });
  /** Stops the server; `startServer()` starts it again on the same ports and data. */
  world.stopServer = () => world.server.stop();
  world.startServer = async () => {
    world.server = await startWorldServer();
    return world.server;
  };
  /** Kills the server at once (SIGKILL: its clients get no goodbye); `startServer()` brings it back. */
  world.killServer = async () => {
    const { child, exited } = world.server;
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    await exited;
  };
  try {
    mkdirSync(join(root, 'server-data'));
    world.server = await startWorldServer();
    cleanups.push(() => world.server.stop());
    world.display = await startDisplay({ compositor: options.compositor ?? true, size: options.size });
    cleanups.push(() => world.display.stop());
    world.displayNumber = Number(world.display.display.slice(1));
    if (options.windowManager ?? true) {
      needTools('openbox');
      const wm = spawn('openbox', ['--sm-disable'], {
        stdio: 'ignore',
        env: { ...process.env, DISPLAY: world.display.display, HOME: root },
      });
      started.push(wm);
      await sleep(300);
    }
    if (options.pulse) {
      world.pulse = await startPulse(join(root, 'pulse'));
      cleanups.push(() => world.pulse.stop());
    }
  } catch (e) {
    await stopAll();
    throw e;
  }

  async function stopAll() {
    for (const h of world.hosts.splice(0)) await h.stop().catch(() => {});
    for (const p of started) if (p.exitCode === null) p.kill('SIGKILL');
    for (const c of cleanups.reverse()) await Promise.resolve(c()).catch(() => {});
    rmSync(root, { recursive: true, force: true });
  }

  /**
   * Starts a real host as user `name`: its own HOME (kept across restarts of the same name) and
   * VELMOR_PROFILE = name unless `profile` says otherwise (null: no profile).
   * options: profile, env, args, home (another HOME, e.g. to share one between two profiles).
   * The result is launchHost's, plus `name` and `restart()` (stop, then start again on the same HOME).
   */
  world.host = async (name, hostOptions = {}) => {
    const home = hostOptions.home ?? join(root, 'home', name);
    mkdirSync(home, { recursive: true });
    const profile = hostOptions.profile === undefined ? name : hostOptions.profile;
    const env = {
      ...(options.hostEnv ?? {}),
      ...(world.pulse ? { PULSE_SERVER: world.pulse.server } : {}),
      ...(profile ? { VELMOR_PROFILE: profile } : { VELMOR_PROFILE: undefined }),
      ...(hostOptions.env ?? {}),
    };
    const h = await launchHost({ xvfb: false, display: world.displayNumber, home, env, args: hostOptions.args });
    h.name = name;
    const stop = h.stop;
    h.stop = async () => {
      const i = world.hosts.indexOf(h);
      if (i >= 0) world.hosts.splice(i, 1);
      await stop();
    };
    h.restart = async () => {
      await h.stop();
      return world.host(name, hostOptions);
    };
    world.hosts.push(h);
    return h;
  };

  world.stop = stopAll;
  return world;
}
