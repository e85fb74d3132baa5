// How long a video call takes to connect between two real hosts, beside the web engine's own floor.
//
// Subject: the callee's real click on Accept until both conversation windows show "Connected" for the
// other participant. Reference, in the same run and the same engine: one page (the caller's conversation
// window) captures the same fake camera and microphone twice and connects two peer connections to each
// other directly. Rounds alternate which goes first; the row gives min / median / max of each and the
// ratio of the medians.
//
// Run as root after tools/build.sh (it makes its own network namespace with a test address, as the call
// tests do): node bench/calls/run.mjs [--rounds 5]. VELMOR_BENCH_DEBUG=1 prints both windows' logs.
import { fileURLToPath } from 'node:url';
import { needs } from '../../e2e/lib/tools.mjs';
import { inNamespace, runInNamespace, startWorld } from '../../e2e/lib/world.mjs';
import { twoUsersInConversation, waitFor } from '../../e2e/lib/ui.mjs';
import { cardControl, clickAsSoonAsShown, remotePanel, toneFile, toolbarButton, waitCallButton } from '../../e2e/lib/calls.mjs';

needs('Xvfb', 'pulseaudio', 'openbox');
const args = process.argv.slice(2);
const rounds = Number(args[args.indexOf('--rounds') + 1] || 0) || 5;

if (!inNamespace()) {
  const run = runInNamespace([fileURLToPath(import.meta.url), ...args], { veth: true, timeout: 30 * 60000, stdio: 'inherit' });
  process.exit(run.status ?? 1);
}

const started = Date.now();
const step = (what) => process.stderr.write(`${((Date.now() - started) / 1000).toFixed(1)} s: ${what}\n`);

/** Records, in the page, the ICE servers of the peer connections the page makes. */
const watchPeerConfig = (page) =>
  page.evaluate(() => {
    if (window.__benchNativePc) return;
    const Native = window.RTCPeerConnection;
    window.__benchNativePc = Native;
    window.RTCPeerConnection = function RecordedPeerConnection(config, ...rest) {
      window.__benchIceServers = config?.iceServers ?? [];
      return new Native(config, ...rest);
    };
    window.RTCPeerConnection.prototype = Native.prototype;
  });

/** With VELMOR_BENCH_DEBUG: a timeline of the page's captures, peer connection states and signalling frames. */
const watchTimeline = (page) =>
  page.evaluate(() => {
    window.__timeline = [];
    const mark = (what) => window.__timeline.push([Date.now(), what]);
    const gum = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    navigator.mediaDevices.getUserMedia = async (c) => {
      mark('capture asked');
      const s = await gum(c);
      mark('capture done');
      return s;
    };
    let last = Date.now();
    setInterval(() => {
      const now = Date.now();
      if (now - last > 250) mark(`page busy for ${now - last} ms`);
      last = now;
    }, 50);
    const Pc = window.RTCPeerConnection;
    window.RTCPeerConnection = function TimedPeerConnection(...a) {
      const pc = new Pc(...a);
      mark('pc made');
      for (const e of ['signalingstatechange', 'iceconnectionstatechange', 'icegatheringstatechange', 'connectionstatechange'])
        pc.addEventListener(e, () => mark(`${e.replace('statechange', '')} ${pc.signalingState}/${pc.iceConnectionState}/${pc.iceGatheringState}`));
      pc.addEventListener('icecandidate', (ev) => mark(`candidate ${ev.candidate ? ev.candidate.candidate.split(' ').slice(4, 8).join(' ') : 'end'}`));
      pc.addEventListener('track', (ev) => mark(`track ${ev.track.kind}`));
      return pc;
    };
    window.RTCPeerConnection.prototype = Pc.prototype;
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function timedSend(frame) {
      if (typeof frame === 'string' && frame.includes('call')) mark(`ws> ${frame.slice(0, 140)}`);
      return send.call(this, frame);
    };
    const xfetch = window.fetch;
    window.fetch = async (...a) => {
      const url = String(a[0]?.url ?? a[0]);
      if (url.includes('/api/calls')) mark(`fetch ${url.split('/api/')[1]}`);
      const r = await xfetch(...a);
      if (url.includes('/api/calls')) mark(`fetched ${url.split('/api/')[1]}`);
      return r;
    };
  });
const timeline = (page) => page.evaluate(() => window.__timeline.splice(0));

/** Arms the page's clocks for one call: the time of the press on Accept, and of the first "Connected". */
const armClocks = (page) =>
  page.evaluate(() => {
    window.__acceptAt = 0;
    window.__connectedAt = 0;
    if (!window.__benchArmed) {
      window.__benchArmed = true;
      document.addEventListener(
        'mousedown',
        (e) => {
          const control = e.target instanceof Element ? e.target.closest('[aria-keyshortcuts="Alt+W"]') : null;
          if (control?.textContent.startsWith('Accept') && !window.__acceptAt) window.__acceptAt = Date.now();
        },
        true,
      );
      const look = () => {
        if (window.__connectedAt) return;
        const status = document.querySelector('[data-testid=participant-panel][data-own=false] [data-testid=ice-status]');
        if (status?.textContent === 'Connected') window.__connectedAt = Date.now();
      };
      new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
    }
  });

const clocks = (page) => page.evaluate(() => ({ acceptAt: window.__acceptAt, connectedAt: window.__connectedAt }));

/** The reference: two peer connections in one page, capture included, until both are connected. */
const reference = (page) =>
  page.evaluate(async () => {
    const Pc = window.__benchNativePc ?? window.RTCPeerConnection;
    const config = { iceServers: window.__benchIceServers ?? [] };
    const constraints = {
      audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
      video: { width: 640, height: 480, frameRate: 15 },
    };
    const t0 = performance.now();
    const streams = await Promise.all([0, 1].map(() => navigator.mediaDevices.getUserMedia(constraints)));
    const pcs = [new Pc(config), new Pc(config)];
    const connected = pcs.map(
      (pc) =>
        new Promise((resolve) => {
          const check = () => {
            if (['connected', 'completed'].includes(pc.iceConnectionState)) resolve(performance.now());
          };
          pc.addEventListener('iceconnectionstatechange', check);
        }),
    );
    pcs.forEach((pc, i) => {
      pc.onicecandidate = (e) => {
        if (e.candidate) void pcs[1 - i].addIceCandidate(e.candidate);
      };
      streams[i].getTracks().forEach((t) => pc.addTrack(t, streams[i]));
    });
    const offer = await pcs[0].createOffer();
    await pcs[0].setLocalDescription(offer);
    await pcs[1].setRemoteDescription(offer);
    const answer = await pcs[1].createAnswer();
    await pcs[1].setLocalDescription(answer);
    await pcs[0].setRemoteDescription(answer);
    const ends = await Promise.all(connected);
    pcs.forEach((pc) => pc.close());
    streams.forEach((s) => s.getTracks().forEach((t) => t.stop()));
    return Math.max(...ends) - t0;
  });

const world = await startWorld({ pulse: true });
try {
  const users = await twoUsersInConversation(world, ['alice', 'bob'], {
    alice: { env: toneFile(world.root, 'alice', 330) },
    bob: { env: toneFile(world.root, 'bob', 520) },
  });
  const { chatA, chatB } = users;
  if (process.env.VELMOR_BENCH_DEBUG) {
    for (const [name, page] of [['A', chatA], ['B', chatB]]) page.on('console', (m) => step(`${name}: ${m.text().slice(0, 200)}`));
  }
  for (const page of [chatA, chatB]) await watchPeerConfig(page);
  if (process.env.VELMOR_BENCH_DEBUG) for (const page of [chatA, chatB]) await watchTimeline(page);
  step('both conversation windows open');

  /** One call: Accept click → both "Connected"; then A ends it and both windows come back to idle. */
  const call = async () => {
    await Promise.all([armClocks(chatA), armClocks(chatB)]);
    await waitCallButton(chatA, 'Webcam', 60000);
    await toolbarButton(chatA, 'Webcam');
    await clickAsSoonAsShown(chatB, 'Alt+W', 'Accept', 60000);
    const at = await waitFor(
      async () => {
        const [a, b] = await Promise.all([clocks(chatA), clocks(chatB)]);
        return a.connectedAt && b.connectedAt && b.acceptAt ? { a, b } : null;
      },
      { timeout: 120000, interval: 50, what: 'both sides "Connected"' },
    );
    if (process.env.VELMOR_BENCH_DEBUG) {
      const lines = [...(await timeline(chatA)).map((l) => [l[0], 'A', l[1]]), ...(await timeline(chatB)).map((l) => [l[0], 'B', l[1]])];
      lines.sort((x, y) => x[0] - y[0]);
      for (const [t, who, what] of lines) process.stderr.write(`  ${t - at.b.acceptAt} ms ${who}: ${what}\n`);
      process.stderr.write(`  connected: A ${at.a.connectedAt - at.b.acceptAt} ms, B ${at.b.connectedAt - at.b.acceptAt} ms\n`);
    }
    await cardControl(chatA, 'Alt+Q', 'End Call');
    for (const page of [chatA, chatB]) {
      await waitFor(async () => (await remotePanel(page)).callType === 'none', { timeout: 60000, what: 'idle panels' });
    }
    return Math.max(at.a.connectedAt, at.b.connectedAt) - at.b.acceptAt;
  };

  const subject = [];
  const floor = [];
  for (let i = 0; i < rounds; i += 1) {
    // The first round runs the call first, so that the reference uses the ICE servers the call's peers got.
    const order = i % 2 === 0 ? ['call', 'reference'] : ['reference', 'call'];
    for (const which of order) {
      if (which === 'call') subject.push(await call());
      else floor.push(await reference(chatA));
    }
    step(`round ${i + 1}: call ${Math.round(subject.at(-1))} ms, reference ${Math.round(floor.at(-1))} ms`);
  }

  const summary = (values) => {
    const sorted = [...values].sort((x, y) => x - y);
    return { min: sorted[0], median: sorted[Math.floor(sorted.length / 2)], max: sorted.at(-1) };
  };
  const fmt = ({ min, median, max }) => [min, median, max].map((v) => Math.round(v).toLocaleString('en-US')).join(' / ');
  const s = summary(subject);
  const r = summary(floor);
  console.log('| measure | min / median / max | reference (same run) | ratio of medians |');
  console.log('|---|---|---|---|');
  console.log(
    `| call: Accept click → both sides "Connected" | ${fmt(s)} ms | two peer connections with the fake camera and microphone in one page: ${fmt(r)} ms | ×${(s.median / r.median).toFixed(2)} |`,
  );
  console.log(`rounds: ${rounds}; call ${subject.map(Math.round).join(', ')} ms; reference ${floor.map(Math.round).join(', ')} ms`);
} finally {
  await world.stop();
}
