// Feeds this window's connection monitor from its hosted client's realtime socket, and gives it the probe
// that asks the backend server whether it answers again.
import type { SupabaseClient } from '@supabase/supabase-js';
import { API_BASE_URL } from '@/lib/config';
import { connection, type ConnectionMonitor } from '@/lib/connection-state';

/** How long the probe waits for an answer. */
export const PROBE_TIMEOUT_MS = 5000;

/** Any answer of the backend server, whatever its status, within PROBE_TIMEOUT_MS. */
export async function probeBackend(): Promise<boolean> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
  try {
    // Without a session the server answers 401 at once: an answer is all that is asked for.
    const response = await fetch(`${API_BASE_URL}/api/auth/me`, { signal: controller.signal, cache: 'no-store' });
    await response.arrayBuffer().catch(() => undefined);
    return true;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

type RealtimeInternals = {
  stateChangeCallbacks: { open: Array<() => void>; close: Array<(event?: unknown) => void> };
  getChannels(): unknown[];
  isConnected(): boolean;
  connect(): void;
  _wasManualDisconnect?: boolean;
};

/** Attaches `monitor` to the client's realtime socket; once per client. */
export function watchConnection(client: SupabaseClient, monitor: ConnectionMonitor = connection): void {
  const realtime = client.realtime as unknown as RealtimeInternals;
  realtime.stateChangeCallbacks.open.push(() => monitor.realtimeOpened());
  realtime.stateChangeCallbacks.close.push(() => {
    // The client closes its socket itself when its last channel goes and at sign-out: not a loss.
    if (realtime._wasManualDisconnect || realtime.getChannels().length === 0) monitor.realtimeIdle();
    else monitor.realtimeClosed();
  });
  monitor.setProbe(probeBackend);
  monitor.setRealtimeReconnect(() => {
    if (!realtime.isConnected() && realtime.getChannels().length > 0) realtime.connect();
  });
}
