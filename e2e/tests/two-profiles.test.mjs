// Two profiles of one user account on the machine (one HOME), running at the same time: both
// sign in, and both are still signed in after the program restarts. Each profile keeps its own
// web storage, where the key that seals its session file lives.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { isolate, startWorld } from '../lib/world.mjs';
import { authState, newAccount, registerViaUi, shot, waitFor, waitSignedIn } from '../lib/ui.mjs';

const where = await isolate(import.meta.url, { timeout: 300000 });

if (where.run) {
  test('two profiles side by side keep their sessions across a restart', { timeout: 240000 }, async () => {
    const world = await startWorld();
    try {
      const home = join(world.root, 'home', 'shared');
      const accounts = { work: newAccount('work'), play: newAccount('play') };
      const hosts = {};
      for (const name of Object.keys(accounts)) hosts[name] = await world.host(name, { home });
      const mains = {};
      for (const name of Object.keys(accounts)) mains[name] = await hosts[name].pageFor('main');
      await Promise.all(Object.keys(accounts).map((name) => registerViaUi(mains[name], accounts[name])));
      const appDir = hosts.work.appDataDir;
      for (const name of Object.keys(accounts)) {
        await waitFor(() => existsSync(join(appDir, `sb-${name}-auth.json`)), { what: `the session file of ${name}` });
      }

      for (const name of Object.keys(accounts)) hosts[name] = await hosts[name].restart();
      for (const name of Object.keys(accounts)) {
        const main = await hosts[name].pageFor('main');
        await waitSignedIn(main, 30000);
        assert.equal(await authState(main), 'signed-in', name);
        await main.waitForFunction((u) => document.body.innerText.includes(u), { timeout: 20000 }, accounts[name].username);
        await shot(main, `two-profiles-${name}`);
      }
    } finally {
      await world.stop();
    }
  });
}
