// Calls between two real hosts with the web engine's own WebRTC, on fake capture devices, inside a private
// network namespace with a test address: a video call that rings, is accepted, carries moving video and
// sound, is muted and ended; a voice call that is declined; one that nobody answers; a third call while
// one runs; and a video call whose callee joins the signalling channel late.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import { befriend, mouseClick, newAccount, openConversation, registerViaUi, shot, waitFor } from '../lib/ui.mjs';
import { bodyText, callLines, cardControl, peakLevel, remotePanel, toneFile, toolbarButton, waitCallButton, waitText } from '../lib/calls.mjs';
import { api } from '../lib/server-harness.mjs';

const where = await isolate(import.meta.url, { veth: true, timeout: 600000, needs: ['pulseaudio'] });

const RING_TIMEOUT_S = 15;

if (where.run) {
  test('calls between two hosts', { timeout: 580000 }, async () => {
    const world = await startWorld({ pulse: true, serverEnv: { VELMOR_CALL_RING_TIMEOUT: String(RING_TIMEOUT_S) } });
    try {
      const [alice, bob, carol] = [newAccount('alice'), newAccount('bob'), newAccount('carol')];
      const a = await world.host('alice', { env: toneFile(world.root, 'alice', 330) });
      const b = await world.host('bob', { env: toneFile(world.root, 'bob', 520) });
      const mainA = await a.pageFor('main');
      const mainB = await b.pageFor('main');
      await Promise.all([registerViaUi(mainA, alice), registerViaUi(mainB, bob)]);
      const reg = await api(world.server, 'POST', '/api/auth/register', { body: { ...carol } });
      assert.ok(reg.body?.success, reg.text);
      const { userA, userB } = await befriend(world.server, alice, bob);
      const { userB: userC } = await befriend(world.server, alice, carol);

      // B's main window records the sounds it plays: the ring is "video_call".
      await mainB.evaluate(() => {
        window.__played = [];
        const play = HTMLMediaElement.prototype.play;
        HTMLMediaElement.prototype.play = function recordPlay() {
          if (this.src) window.__played.push(this.src);
          return play.call(this);
        };
      });

      // --- A video call: ringing, accepted, media both ways, mute, end.
      const chatA = await openConversation(a, mainA, bob.username, userB.id);
      await waitCallButton(chatA, 'Webcam');
      await toolbarButton(chatA, 'Webcam');
      await waitText(chatA, `Calling... video call from ${alice.username}`);
      await waitFor(() => mainB.evaluate(() => window.__played.some((s) => s.includes('video_call'))), {
        timeout: 60000,
        what: "B's ring",
      });
      // While A is in a call, its call buttons are disabled with the reason as tooltip.
      const webcamTitle = await chatA.evaluate(
        () => [...document.querySelectorAll('[data-testid=toolbar-buttons] button')].find((b) => b.textContent === 'Webcam')?.title,
      );
      assert.equal(webcamTitle, 'You are already in a call');

      const chatB = await openConversation(b, mainB, alice.username, userA.id);
      await waitText(chatB, `Incoming video call from ${alice.username}`);
      await cardControl(chatB, 'Alt+W', 'Accept');

      const peaks = {};
      for (const [page, who] of [[chatA, 'A'], [chatB, 'B']]) {
        await waitFor(async () => (await remotePanel(page)).ice === 'Connected', { timeout: 90000, what: `${who} connected` });
        const first = await remotePanel(page);
        const later = await waitFor(async () => {
          const now = await remotePanel(page);
          return now.frames > first.frames && now;
        }, { timeout: 20000, what: `${who}: the remote video moving` }).catch(() => remotePanel(page));
        assert.ok(later.width > 0, `${who}: the remote video has a picture`);
        assert.ok(later.frames > first.frames, `${who}: the remote video moves (${first.frames} -> ${later.frames})`);
        peaks[who] = await peakLevel(page, 3000);
        assert.ok(peaks[who] > 0, `${who}: the remote sound level moves`);
      }
      await waitText(chatA, 'Video call in progress...');
      await shot(chatA, 'calls-video-active-a');
      await shot(chatB, 'calls-video-active-b');

      // A third call while this one runs: A calls C and gets the busy text, in C's window only.
      const chatAC = await openConversation(a, mainA, carol.username, userC.id);
      await waitFor(
        () => chatAC.evaluate(() => [...document.querySelectorAll('[data-testid=toolbar-buttons] button')].some((b) => b.textContent === 'Webcam' && b.title === 'Start video call')),
        { timeout: 60000, what: "C's window's call button" },
      );
      await toolbarButton(chatAC, 'Webcam');
      await waitText(chatAC, 'You or your contact is currently on another call. Please try again later.');
      await shot(chatAC, 'calls-busy');
      assert.equal((await remotePanel(chatA)).ice, 'Connected', "A's call goes on");

      // A mutes the microphone: B hears nothing from A any more.
      await mouseClick(chatA, '[aria-label="Mute microphone"]');
      await chatA.waitForSelector('[aria-label="Unmute microphone"][aria-pressed=true]');
      // On a loaded machine the last sound before the mute may still be on its way for a moment.
      let mutedPeak = null;
      await waitFor(
        async () => {
          mutedPeak = await peakLevel(chatB, 1500);
          return mutedPeak < peaks.B / 3;
        },
        { timeout: 60000, interval: 0, what: "B's level for A dropping with the mute" },
      );
      console.log(`remote level peaks: ${JSON.stringify(peaks)}, B after the mute: ${mutedPeak}`);

      await cardControl(chatB, 'Alt+Q', 'End Call');
      for (const page of [chatA, chatB]) {
        await waitFor(async () => (await remotePanel(page)).callType === 'none', { timeout: 60000, what: 'idle panels' });
        await waitFor(async () => (await callLines(page)).some((l) => /^Video call - \d+:\d\d$/.test(l)), {
          timeout: 60000,
          what: 'the completed call line',
        });
      }
      await shot(chatA, 'calls-video-ended-a');

      // --- A voice call that B declines.
      // At once, as a user would: the ended call's delayed reset must leave a new call alone.
      await waitCallButton(chatA, 'Audio');
      await toolbarButton(chatA, 'Audio');
      await waitText(chatB, `Incoming voice call from ${alice.username}`);
      // The overlay stands for 2 s, which a busy page may spend between two looks: the page notes what it
      // shows the moment it is drawn.
      await chatA.evaluate(() => {
        window.__overlays = [];
        const note = () => {
          const text = document.querySelector('[data-testid=call-overlay]')?.textContent;
          if (text && window.__overlays.at(-1) !== text) window.__overlays.push(text);
        };
        window.__overlayWatch = new MutationObserver(note);
        window.__overlayWatch.observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      await cardControl(chatB, 'Alt+Q', 'Decline');
      const overlays = await waitFor(() => chatA.evaluate(() => (window.__overlays.length ? window.__overlays : null)), {
        timeout: 60000,
        what: 'the overlay',
      });
      assert.deepEqual(overlays, ['Call declined']);
      await chatA.evaluate(() => window.__overlayWatch.disconnect());
      if (await chatA.evaluate(() => !!document.querySelector('[data-testid=call-overlay]'))) await shot(chatA, 'calls-declined-overlay');
      await waitFor(async () => (await callLines(chatA)).includes('Voice call declined'), { what: "A's declined line" });
      await waitFor(async () => (await callLines(chatB)).includes(`Declined voice call from ${alice.username}`), { what: "B's declined line" });
      await chatA.waitForFunction(() => !document.querySelector('[data-testid=call-overlay]'), { timeout: 10000, polling: 100 });

      // --- A voice call nobody answers: missed after the server's ringing timeout.
      await waitCallButton(chatA, 'Audio');
      await toolbarButton(chatA, 'Audio');
      await waitText(chatB, `Incoming voice call from ${alice.username}`);
      const missed = `Missed voice call from ${alice.username}`;
      for (const page of [chatA, chatB]) {
        await waitFor(async () => (await callLines(page)).includes(missed), { timeout: (RING_TIMEOUT_S + 15) * 1000, what: 'the missed line' });
      }
      await waitFor(async () => (await remotePanel(chatA)).callType === 'none', { timeout: 10000, what: "A's idle panels" });
      assert.ok(!(await bodyText(chatB)).includes('Incoming voice call'));
      await shot(chatB, 'calls-lines-b');

      // --- A video call whose callee joins the signalling channel late (a slow session read, a busy
      // window): the caller's first offer waits for the join instead of being lost.
      await chatB.evaluate(() => {
        const send = WebSocket.prototype.send;
        WebSocket.prototype.send = function holdSignallingJoin(frame) {
          if (typeof frame === 'string' && frame.includes('phx_join') && frame.includes('call-signaling:')) {
            setTimeout(() => send.call(this, frame), 2500);
            return undefined;
          }
          return send.call(this, frame);
        };
      });
      await waitCallButton(chatA, 'Webcam');
      await toolbarButton(chatA, 'Webcam');
      await waitText(chatB, `Incoming video call from ${alice.username}`);
      await cardControl(chatB, 'Alt+W', 'Accept');
      for (const [page, who] of [[chatA, 'A'], [chatB, 'B']]) {
        await waitFor(async () => (await remotePanel(page)).ice === 'Connected', { timeout: 90000, what: `${who} connected after the late join` });
      }
      await cardControl(chatA, 'Alt+Q', 'End Call');
      await waitFor(async () => (await remotePanel(chatB)).callType === 'none', { timeout: 60000, what: "B's idle panels" });
    } finally {
      await world.stop();
    }
  });
}
