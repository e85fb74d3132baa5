// What the call tests share: a capture tone of its own per host, the call card's controls and buttons
// pressed with real clicks, and readings of the participant panels and of the page's peer connections.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { mouseClick, waitFor, waitText as uiWaitText } from './ui.mjs';

const MEDIA_FLAGS = '--disable-gpu --use-fake-device-for-media-stream --use-fake-ui-for-media-stream';

/**
 * A looping capture sound of its own per host: bursts of a tone with harmonics. The fake device's own beeps
 * are the same in both hosts, so the echo canceller of one may take the other's beeps for its own echo.
 */
export function toneFile(dir, name, frequency) {
  const rate = 48000;
  const samples = rate; // one second: 400 ms of tone, then silence
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i += 1) {
    let v = 0;
    if (i < rate * 0.4) for (let h = 1; h <= 8; h += 1) v += Math.sin((2 * Math.PI * frequency * h * i) / rate) / h;
    data.writeInt16LE(Math.round(Math.max(-1, Math.min(1, v * 0.3)) * 32767), i * 2);
  }
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20); // PCM
  head.writeUInt16LE(1, 22); // mono
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  const file = join(dir, `${name}.wav`);
  writeFileSync(file, Buffer.concat([head, data]));
  return { QTWEBENGINE_CHROMIUM_FLAGS: `${MEDIA_FLAGS} --use-file-for-fake-audio-capture=${file}` };
}

export const bodyText = (page) => page.evaluate(() => document.body.innerText);
export const waitText = (page, needle, timeout = 90000) => uiWaitText(page, needle, timeout);
export const toolbarButton = (page, label) => mouseClick(page, '[data-testid=toolbar-buttons] button', label);

/** Waits until the toolbar's call button `label` is enabled ("Start video call" / "Start voice call"). */
export const waitCallButton = (page, label, timeout = 60000) =>
  page.waitForFunction(
    (l) => [...document.querySelectorAll('[data-testid=toolbar-buttons] button')].some((b) => b.textContent === l && b.title.startsWith('Start')),
    { timeout, polling: 100 },
    label,
  );

const controlCentre = (page, letter, label) =>
  page.evaluate(
    (k, l) => {
      const b = [...document.querySelectorAll(`[aria-keyshortcuts="${k}"]`)].filter((e) => e.textContent.startsWith(l)).pop();
      if (!b) return null;
      const r = b.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    },
    letter,
    label,
  );

/** A real click on the call card's control, once it is there. */
export const cardControl = (page, letter, label) =>
  waitFor(async () => controlCentre(page, letter, label), { timeout: 30000, what: `the card's ${label}` }).then(({ x, y }) =>
    page.mouse.click(x, y),
  );

/** A real click on the card's control the moment it is drawn (watched on every frame), as a waiting person does. */
export async function clickAsSoonAsShown(page, letter, label, timeout = 30000) {
  await page.waitForFunction(
    (k, l) => [...document.querySelectorAll(`[aria-keyshortcuts="${k}"]`)].some((e) => e.textContent.startsWith(l)),
    { timeout, polling: 'raf' },
    letter,
    label,
  );
  const at = await controlCentre(page, letter, label);
  await page.mouse.click(at.x, at.y);
}

/** The other participant's panel: call type, ICE label, level and video frames. */
export const remotePanel = (page) =>
  page.evaluate(() => {
    const panel = document.querySelector('[data-testid=participant-panel][data-own=false]');
    const video = panel?.querySelector('video');
    return {
      callType: panel?.dataset.callType ?? null,
      ice: panel?.querySelector('[data-testid=ice-status]')?.textContent ?? null,
      level: Number(panel?.querySelector('[data-testid=level-meter]')?.dataset.level ?? -1),
      frames: video ? video.getVideoPlaybackQuality().totalVideoFrames : -1,
      width: video ? video.videoWidth : 0,
    };
  });

/** The highest level the remote panel shows over `ms`, sampled in the page (the fake tone is short beeps). */
export const peakLevel = (page, ms) =>
  page.evaluate(
    (span) =>
      new Promise((resolve) => {
        let peak = 0;
        const end = Date.now() + span;
        const timer = setInterval(() => {
          const meter = document.querySelector('[data-testid=participant-panel][data-own=false] [data-testid=level-meter]');
          peak = Math.max(peak, Number(meter?.dataset.level ?? 0));
          if (Date.now() >= end) {
            clearInterval(timer);
            resolve(peak);
          }
        }, 5);
      }),
    ms,
  );

export const callLines = (page) =>
  page.evaluate(() => [...document.querySelectorAll('[data-testid=call-line]')].map((l) => l.textContent));

/** Keeps every peer connection the page makes, so that a test can read its states (voice calls show none). */
export const watchPeerConnections = (page) =>
  page.evaluate(() => {
    if (window.__peers) return;
    window.__peers = [];
    const Native = window.RTCPeerConnection;
    window.RTCPeerConnection = function WatchedPeerConnection(...args) {
      const pc = new Native(...args);
      window.__peers.push(pc);
      return pc;
    };
    window.RTCPeerConnection.prototype = Native.prototype;
  });

/** The states of the page's last peer connection, or null before it has one. */
export const lastPeer = (page) =>
  page.evaluate(() => {
    const pc = window.__peers?.[window.__peers.length - 1];
    return pc ? { ice: pc.iceConnectionState, signaling: pc.signalingState, count: window.__peers.length } : null;
  });
