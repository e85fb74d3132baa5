// Voice clips between two real hosts: A records a clip from the test's 440 Hz PulseAudio source with the
// host's recorder, listens to the preview and sends it; B's conversation shows a player with the clip's
// length and plays it. A second conversation window of A's program cannot start a recording while the
// first one records: its panel shows only why, and Cancel, never a recording. A refused microphone is told
// in the window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import { api } from '../lib/server-harness.mjs';
import { befriend, mouseClick, newAccount, openConversation, shot, twoUsersInConversation, waitFor, waitText } from '../lib/ui.mjs';

const where = await isolate(import.meta.url, { timeout: 300000, needs: ['pulseaudio', 'pactl'] });

if (where.run) {
  test('a clip recorded in one host plays in the other', { timeout: 240000 }, async () => {
    const world = await startWorld({ pulse: true });
    try {
      const { chatA, chatB, a, mainA, alice } = await twoUsersInConversation(world);
      await mouseClick(chatA, '[aria-label="Voice Clip"]');
      await waitText(chatA, 'Recording...');
      // The sine source hands out its samples in blocks of about two seconds.
      // At least three seconds: on a loaded machine the count can pass a value between two looks.
      await chatA.waitForFunction(
        () => /^0:0[3-9]$/.test(document.querySelector('[data-testid=clip-elapsed]')?.textContent ?? ''),
        { timeout: 15000, polling: 100 },
      );
      await shot(chatA, 'voice-recording');
      await mouseClick(chatA, 'button', 'Stop');
      await chatA.waitForSelector('[aria-label=Play]', { timeout: 15000 });
      // The preview knows the clip's own length.
      await chatA.waitForFunction(() => !/\/ 0:00$/.test(document.querySelector('[data-testid=clip-time]')?.textContent ?? ''), {
        timeout: 10000,
      });
      await shot(chatA, 'voice-stopped');
      await mouseClick(chatA, 'button', 'Send');
      // Sent: the text box is back, and both lists show a player.
      await chatA.waitForSelector('[aria-label=Message]', { timeout: 20000 });
      for (const page of [chatA, chatB]) await page.waitForSelector('[data-testid=voice-clip-player]', { timeout: 20000 });
      const timeText = () => chatB.$eval('[data-testid=voice-clip-time]', (e) => e.textContent);
      await chatB.waitForFunction(
        () => /^0:00 \/ 0:(0[1-9]|1[0-5])$/.test(document.querySelector('[data-testid=voice-clip-time]')?.textContent ?? ''),
        { timeout: 15000 },
      );
      await chatB.waitForSelector('[data-testid=voice-clip-player] [aria-label=Play]', { timeout: 15000 });
      await mouseClick(chatB, '[data-testid=voice-clip-player] [aria-label=Play]');
      await chatB.waitForSelector('[data-testid=voice-clip-player] [aria-label=Pause]', { timeout: 10000 });
      // The sound output starts some hundreds of milliseconds after play() resolves: the time runs on.
      await chatB
        .waitForFunction(
          () => /^0:(0[1-9]|1[0-5]) \/ 0:(0[1-9]|1[0-5])$/.test(document.querySelector('[data-testid=voice-clip-time]')?.textContent ?? ''),
          { timeout: 5000 },
        )
        .catch(() => undefined);
      assert.match(await timeText(), /^0:(0[1-9]|1[0-5]) \/ 0:(0[1-9]|1[0-5])$/, 'the clip plays');
      await shot(chatB, 'voice-player-b');

      // --- A records to B, and opens the recorder in a conversation with C as well: the program has one
      // recorder, so the second start is refused and that panel claims no recording.
      const carol = newAccount('carol');
      const reg = await api(world.server, 'POST', '/api/auth/register', { body: { ...carol } });
      assert.ok(reg.body?.success, reg.text);
      const { userB: userC } = await befriend(world.server, alice, carol);
      const chatC = await openConversation(a, mainA, carol.username, userC.id);
      await mouseClick(chatA, '[aria-label="Voice Clip"]');
      // A's window is behind C's from here on: the waits poll on a timer.
      await chatA.waitForFunction(() => /^0:0[1-9]$/.test(document.querySelector('[data-testid=clip-elapsed]')?.textContent ?? ''), { timeout: 15000, polling: 100 });
      // Everything the second panel shows from the click on, as it changes: it never claims a recording.
      await chatC.evaluate(() => {
        const seen = (window.__recorderShown = []);
        new MutationObserver(() => {
          const text = document.querySelector('[data-testid=voice-recorder]')?.innerText.replace(/\s+/g, ' ').trim();
          if (text && seen.at(-1) !== text) seen.push(text);
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      const pressedAt = Date.now();
      await mouseClick(chatC, '[aria-label="Voice Clip"]');
      await waitText(chatC, 'Failed to start recording: another window is recording a voice clip').catch(async (error) => {
        await shot(chatC, 'voice-refused-unexpected');
        const shown = await chatC.evaluate(() => document.querySelector('[data-testid=voice-recorder]')?.innerText ?? 'no recorder panel');
        throw new Error(`${error.message}; the second window showed: ${shown}`);
      });
      const refused = await chatC.$eval('[data-testid=voice-recorder]', (panel) => ({
        text: panel.innerText,
        stop: [...panel.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Stop'),
        pulse: !!panel.querySelector('.animate-pulse'),
        elapsed: !!panel.querySelector('[data-testid=clip-elapsed]'),
      }));
      assert.deepEqual(
        { ...refused, text: refused.text.includes('Recording...') },
        { text: false, stop: false, pulse: false, elapsed: false },
        `the refused panel claims no recording: ${refused.text}`,
      );
      console.log(`the refusal showed ${Date.now() - pressedAt} ms after the click`);
      const shown = await chatC.evaluate(() => window.__recorderShown);
      assert.ok(!shown.some((t) => t.includes('Recording...') || t.includes('Stop')), `the second panel showed: ${JSON.stringify(shown)}`);
      await shot(chatC, 'voice-refused-second-window');
      // A's own recording goes on.
      const seconds = () => chatA.$eval('[data-testid=clip-elapsed]', (e) => e.textContent.split(':').reduce((m, s) => m * 60 + Number(s), 0));
      const refusedAt = await seconds();
      await waitFor(async () => (await seconds()) >= refusedAt + 2, { timeout: 15000, what: "A's recording going on" });
      await mouseClick(chatC, '[data-testid=voice-recorder] button', 'Cancel');
      await chatC.waitForFunction(() => !!document.querySelector('[aria-label=Message]'), { timeout: 10000, polling: 100 }).catch(async (error) => {
        await shot(chatC, 'voice-refused-cancel-unexpected');
        throw error;
      });
      // --- The engine refuses the microphone (as a person's "Block" would): the window says why, as calls do,
      // and the text box stays.
      await chatC.evaluate(() => {
        navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError'));
      });
      await mouseClick(chatC, '[aria-label="Voice Clip"]');
      await waitText(chatC, 'Microphone access is required. Please grant permissions and try again.');
      assert.ok(await chatC.evaluate(() => !!document.querySelector('[aria-label=Message]') && !document.querySelector('[data-testid=voice-recorder]')));
      await shot(chatC, 'voice-microphone-refused');
      await mouseClick(chatA, 'button', 'Stop');
      await chatA.waitForFunction(() => !!document.querySelector('[data-testid=voice-recorder] [aria-label=Play]'), { timeout: 15000, polling: 100 });
      await mouseClick(chatA, '[data-testid=voice-recorder] button', 'Cancel');
      await chatA.waitForFunction(() => !!document.querySelector('[aria-label=Message]'), { timeout: 10000, polling: 100 });
    } finally {
      await world.stop();
    }
  });
}
