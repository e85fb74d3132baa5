// Voice clips between two real hosts: A records a clip from the test's 440 Hz PulseAudio source with the
// host's recorder, listens to the preview and sends it; B's conversation shows a player with the clip's
// length and plays it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isolate, startWorld } from '../lib/world.mjs';
import { mouseClick, shot, twoUsersInConversation, waitText } from '../lib/ui.mjs';

const where = await isolate(import.meta.url, { timeout: 300000, needs: ['pulseaudio', 'pactl'] });

if (where.run) {
  test('a clip recorded in one host plays in the other', { skip: where.skip, timeout: 240000 }, async () => {
    const world = await startWorld({ pulse: true });
    try {
      const { chatA, chatB } = await twoUsersInConversation(world);
      await mouseClick(chatA, '[aria-label="Voice Clip"]');
      await waitText(chatA, 'Recording...');
      // The sine source hands out its samples in blocks of about two seconds.
      await chatA.waitForFunction(() => document.querySelector('[data-testid=clip-elapsed]')?.textContent === '0:03', {
        timeout: 15000,
      });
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
    } finally {
      await world.stop();
    }
  });
}
