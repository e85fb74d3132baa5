// Calls at a person's speed between two real hosts: the callee presses Accept the moment the card is drawn,
// five calls in a row, voice and video alternating, and once more with the caller's initiate reply held
// back in its page; every call carries sound (and video) both ways. Then closing a conversation window ends
// its call: mid-call on either side, by its title bar or by the system, and the caller's call while it
// still rings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import { befriend, mouseClick, newAccount, openConversation, registerViaUi, shot, waitFor } from '../lib/ui.mjs';
import {
  bodyText,
  callLines,
  cardControl,
  clickAsSoonAsShown,
  lastPeer,
  peakLevel,
  remotePanel,
  toneFile,
  toolbarButton,
  waitCallButton,
  waitText,
  watchPeerConnections,
} from '../lib/calls.mjs';
import { api } from '../lib/server-harness.mjs';

const where = await isolate(import.meta.url, { veth: true, timeout: 900000, needs: ['pulseaudio'] });

const BUTTON = { voice: 'Audio', video: 'Webcam' };
const BUSY = 'You or your contact is currently on another call. Please try again later.';

/** The caller's page holds every initiate reply `ms` before its code sees it. */
const holdInitiateReplies = (page, ms) =>
  page.evaluate((delay) => {
    const send = window.fetch;
    window.fetch = async (...args) => {
      const reply = await send(...args);
      const url = String(args[0]?.url ?? args[0]);
      if (url.includes('/api/calls/initiate')) await new Promise((resolve) => setTimeout(resolve, delay));
      return reply;
    };
  }, ms);

const closeWindow = (page) => mouseClick(page, '.title-bar-controls button[aria-label=Close]');

if (where.run) {
  test('calls accepted at once connect every time; closing a window ends its call', { timeout: 880000 }, async () => {
    const world = await startWorld({ pulse: true });
    try {
      const [alice, bob] = [newAccount('alice'), newAccount('bob')];
      const a = await world.host('alice', { env: toneFile(world.root, 'alice', 330) });
      const b = await world.host('bob', { env: toneFile(world.root, 'bob', 520) });
      const mainA = await a.pageFor('main');
      const mainB = await b.pageFor('main');
      await Promise.all([registerViaUi(mainA, alice), registerViaUi(mainB, bob)]);
      const { userA, userB, tokenA } = await befriend(world.server, alice, bob);
      const conv = await api(world.server, 'POST', '/api/conversations', {
        token: tokenA,
        body: { type: 'one_on_one', participantIds: [userB.id] },
      });
      const convId = conv.body.data.conversation.id;
      /** The server's record of the latest call, from its "system" message. */
      const lastCall = async () => {
        const page = await api(world.server, 'GET', `/api/conversations/${convId}/messages`, { token: tokenA });
        return page.body.data.messages.find((m) => m.metadata?.callId)?.metadata ?? null;
      };

      const windows = { A: null, B: null };
      const logs = { A: [], B: [] };
      const open = async (who) => {
        windows[who] = who === 'A' ? await openConversation(a, mainA, bob.username, userB.id) : await openConversation(b, mainB, alice.username, userA.id);
        windows[who].on('console', (m) => logs[who].push(`${new Date().toISOString().slice(11, 23)} ${m.text().slice(0, 200)}`));
        await watchPeerConnections(windows[who]);
        return windows[who];
      };
      /** What both windows showed and logged, for a failure's message. */
      const whatHappened = async () => {
        const seen = [];
        for (const who of ['A', 'B']) {
          const peer = await lastPeer(windows[who]).catch(() => 'gone');
          seen.push(`${who}: peer ${JSON.stringify(peer)}; last log lines:\n  ${logs[who].slice(-25).join('\n  ')}`);
        }
        return seen.join('\n');
      };
      const explained = async (step) => {
        try {
          await step();
        } catch (error) {
          throw new Error(`${error.message}\n${await whatHappened()}`);
        }
      };
      await open('A');
      await open('B');

      /** Both sides connected, hearing each other, and for video seeing moving pictures. */
      const connected = async (callType, what) => {
        for (const who of ['A', 'B']) {
          const page = windows[who];
          await waitFor(async () => ['connected', 'completed'].includes((await lastPeer(page))?.ice), {
            timeout: 90000,
            what: `${who}'s peer connected (${what})`,
          });
          await waitFor(async () => (await peakLevel(page, 1500)) > 0, { timeout: 30000, interval: 0, what: `${who} hears the other (${what})` });
          if (callType === 'video') {
            await waitFor(async () => (await remotePanel(page)).ice === 'Connected', { timeout: 30000, what: `${who}'s panel "Connected" (${what})` });
            const first = await remotePanel(page);
            await waitFor(async () => {
              const now = await remotePanel(page);
              return now.width > 0 && now.frames > first.frames;
            }, { timeout: 20000, what: `${who}'s remote video moving (${what})` });
          }
        }
      };
      const bothIdle = async (what) => {
        for (const who of ['A', 'B']) {
          await waitFor(async () => (await remotePanel(windows[who])).callType === 'none', { timeout: 45000, what: `${who} idle (${what})` });
        }
      };

      // --- Accept the moment the card appears: five calls, then one whose initiate reply comes 1.5 s late.
      const plan = [
        ['voice', 0],
        ['video', 0],
        ['voice', 0],
        ['video', 0],
        ['voice', 0],
        ['video', 1500],
      ];
      for (const [i, [callType, held]] of plan.entries()) {
        const what = `call ${i + 1}, ${callType}${held ? `, initiate reply held ${held} ms` : ''}`;
        await waitCallButton(windows.A, BUTTON[callType]);
        if (held) await holdInitiateReplies(windows.A, held);
        await toolbarButton(windows.A, BUTTON[callType]);
        await clickAsSoonAsShown(windows.B, 'Alt+W', 'Accept');
        await explained(() => connected(callType, what));
        if (i === 3) {
          await shot(windows.A, 'calls-quick-video-a');
          await shot(windows.B, 'calls-quick-video-b');
        }
        // Either side ends it, in turn.
        await cardControl(windows[i % 2 ? 'A' : 'B'], 'Alt+Q', 'End Call');
        await explained(() => bothIdle(what));
        assert.equal((await lastCall()).status, 'completed', what);
      }

      // --- The callee closes its window mid-call with its title bar's close.
      await waitCallButton(windows.A, 'Webcam');
      await toolbarButton(windows.A, 'Webcam');
      await clickAsSoonAsShown(windows.B, 'Alt+W', 'Accept');
      await connected('video', 'before the callee closes its window');
      const closedAt = Date.now();
      await closeWindow(windows.B);
      // Well before the 60 s bound on calls without media would end it (a busy machine takes its time).
      await explained(() =>
        waitFor(async () => (await remotePanel(windows.A)).callType === 'none', { timeout: 40000, what: "A's call ended by B's close" }),
      );
      console.log(`the caller's call ended ${Date.now() - closedAt} ms after the callee closed its window`);
      assert.equal((await lastCall()).status, 'completed');
      await waitFor(async () => (await callLines(windows.A)).some((l) => /^Video call - \d+:\d\d$/.test(l)), { what: "A's completed line" });

      // A new call between the two starts at once: nobody is "on another call".
      await waitCallButton(windows.A, 'Audio');
      await toolbarButton(windows.A, 'Audio');
      await waitText(windows.A, `Calling... voice call from ${alice.username}`);
      assert.ok(!(await bodyText(windows.A)).includes(BUSY));
      await open('B');
      await clickAsSoonAsShown(windows.B, 'Alt+W', 'Accept');
      await connected('voice', 'after the callee reopened its window');

      // --- The caller closes its window mid-call.
      await closeWindow(windows.A);
      await explained(() =>
        waitFor(async () => (await remotePanel(windows.B)).callType === 'none', { timeout: 40000, what: "B's call ended by A's close" }),
      );
      assert.equal((await lastCall()).status, 'completed');

      // --- The system closes the callee's window (the window manager's close, Alt+F4): the host's close,
      // with no click in the page; the page's last event sends the end request.
      await open('A');
      await waitCallButton(windows.A, 'Webcam');
      await toolbarButton(windows.A, 'Webcam');
      await clickAsSoonAsShown(windows.B, 'Alt+W', 'Accept');
      await connected('video', 'before the system closes the callee window');
      await windows.B.evaluate(() => {
        void window.__VELMOR__.core.invoke('plugin:window|close', { label: window.__VELMOR_WINDOW__.label });
      });
      await explained(() =>
        waitFor(async () => (await remotePanel(windows.A)).callType === 'none', { timeout: 40000, what: "A's call ended by the system's close of B" }),
      );
      assert.equal((await lastCall()).status, 'completed');
      await open('B');

      // --- The caller closes its window while its call still rings: the call is cancelled.
      await waitCallButton(windows.A, 'Webcam');
      await toolbarButton(windows.A, 'Webcam');
      await waitText(windows.B, `Incoming video call from ${alice.username}`);
      await closeWindow(windows.A);
      await waitFor(async () => (await callLines(windows.B)).includes(`Missed video call from ${alice.username}`), {
        timeout: 40000,
        what: "B's card turning into the missed line",
      });
      assert.equal((await lastCall()).status, 'missed');
      await shot(windows.B, 'calls-quick-cancelled-by-close-b');

      // --- The callee presses Accept and closes its window right after, before (or while) the answer is in:
      // the call ends on both sides at once, never waiting for the ring's timeout.
      const closeRightAfterAccept = [
        [0, 'title bar'],
        [100, 'title bar'],
        [300, 'title bar'],
        [0, 'system'],
      ];
      const cardShows = (page, needle) =>
        page.evaluate((n) => [...document.querySelectorAll('[data-testid=call-card]')].some((c) => c.textContent.includes(n)), needle);
      await open('A');
      await open('B');
      for (const [afterMs, how] of closeRightAfterAccept) {
        const what = `closed by the ${how} ${afterMs} ms after Accept`;
        const linesBefore = (await callLines(windows.A)).length;
        await waitCallButton(windows.A, 'Audio');
        await toolbarButton(windows.A, 'Audio');
        await clickAsSoonAsShown(windows.B, 'Alt+W', 'Accept');
        // The person's own pace between the two clicks; nothing waits on it for correctness.
        if (afterMs) await new Promise((resolve) => setTimeout(resolve, afterMs));
        const closedAt = Date.now();
        if (how === 'system') {
          await windows.B.evaluate(() => {
            void window.__VELMOR__.core.invoke('plugin:window|close', { label: window.__VELMOR_WINDOW__.label });
          });
        } else {
          await closeWindow(windows.B);
        }
        // A's card shows "Calling..." until the close has reached the server; it must turn into the call's line
        // within 3 s (the ring's timeout, 45 s here, would otherwise end it).
        await explained(() =>
          waitFor(async () => !(await cardShows(windows.A, 'Calling...')) && (await callLines(windows.A)).length > linesBefore, {
            timeout: 3000,
            interval: 50,
            what: `A's card leaving "Calling..." for the call's line (${what})`,
          }),
        );
        console.log(`${what}: A's card left "Calling..." ${Date.now() - closedAt} ms after the close`);
        await explained(() =>
          waitFor(async () => (await remotePanel(windows.A)).callType === 'none', { timeout: 3000, what: `A idle (${what})` }),
        );
        const call = await lastCall();
        assert.ok(['declined', 'completed'].includes(call.status), `${what}: the call is over on the server (${call.status})`);
        // The callee's side ended too: its reopened window shows the call as a line, with no live card.
        await open('B');
        await waitFor(
          async () => windows.B.evaluate(() => !document.querySelector('[data-testid=call-card][data-status=ringing], [data-testid=call-card][data-status=active]')),
          { what: `B's window without a live call card (${what})` },
        );
      }
      await waitCallButton(windows.A, 'Audio');
      await toolbarButton(windows.A, 'Audio');
      await waitText(windows.B, `Incoming voice call from ${alice.username}`);
      assert.ok(!(await bodyText(windows.A)).includes(BUSY));
      await shot(windows.A, 'calls-quick-after-accept-and-close-a');
    } finally {
      await world.stop();
    }
  });
}
