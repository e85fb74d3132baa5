// Whether this window can reach the backend server and the hosted realtime service, in one place.
//
// The backend counts as lost when a request gets no answer (the request function reports it) and as back
// when a request, or the probe that runs while it is lost, gets any answer. The realtime service counts as
// lost when its socket closed and did not open again within REALTIME_GRACE_MS; it is back when the socket
// opens. The connection is "lost" while either is lost; windows show that, and work that waits for the
// connection (queued sends) listens for its return.
import { useSyncExternalStore } from 'react';

export type ConnectionStatus = 'connected' | 'lost';

/** A closed realtime socket that opens again within this time is not reported. */
export const REALTIME_GRACE_MS = 3000;
/** While the connection is lost, the backend is asked this often whether it answers again. */
export const PROBE_INTERVAL_MS = 2000;
/** A request still unanswered after this time makes the window ask the backend whether it is there. */
export const SLOW_REQUEST_MS = 20000;

/** Asks the backend for any answer; resolves true when one came. Never rejects. */
export type BackendProbe = () => Promise<boolean>;

export interface ConnectionMonitor {
  status(): ConnectionStatus;
  /** Calls `listener` with every change of the status; returns the unsubscribe. */
  subscribe(listener: (status: ConnectionStatus) => void): () => void;
  /** Resolves at once while connected, else at the next return of the connection. */
  whenConnected(): Promise<void>;
  /** A request to the backend got an answer (any status). */
  backendAnswered(): void;
  /** A request to the backend got no answer. */
  backendUnreachable(): void;
  /** A request has waited long without an answer: the probe decides whether the backend is lost. */
  backendSlow(): void;
  realtimeOpened(): void;
  realtimeClosed(): void;
  /** The realtime socket was closed on purpose (no channel left, sign-out): nothing is lost. */
  realtimeIdle(): void;
  /** Sets the probe used while the connection is lost (replaces any earlier one). */
  setProbe(probe: BackendProbe | null): void;
  /** Called when the backend answers again while the realtime socket is still closed. */
  setRealtimeReconnect(reconnect: (() => void) | null): void;
}

export function createConnectionMonitor(): ConnectionMonitor {
  let backendLost = false;
  let realtimeLost = false;
  let realtimeOpen = true; // a socket that was never opened has not been lost
  let graceTimer: ReturnType<typeof setTimeout> | null = null;
  let probeTimer: ReturnType<typeof setTimeout> | null = null;
  let probing = false;
  let probe: BackendProbe | null = null;
  let reconnectRealtime: (() => void) | null = null;
  let current: ConnectionStatus = 'connected';
  const listeners = new Set<(status: ConnectionStatus) => void>();

  const stopProbe = () => {
    if (probeTimer !== null) clearTimeout(probeTimer);
    probeTimer = null;
  };

  const scheduleProbe = () => {
    if (probeTimer !== null || probing || !probe || current !== 'lost') return;
    probeTimer = setTimeout(() => runProbe(), PROBE_INTERVAL_MS);
  };

  function runProbe(force = false) {
    stopProbe();
    if (!probe || probing || (current !== 'lost' && !force)) return;
    probing = true;
    probe().then(
      (answered) => {
        probing = false;
        if (answered) monitor.backendAnswered();
        else backendLost = true;
        update();
        scheduleProbe();
      },
      () => {
        probing = false;
        scheduleProbe();
      },
    );
  }

  function update() {
    const next: ConnectionStatus = backendLost || realtimeLost ? 'lost' : 'connected';
    const changed = next !== current;
    current = next;
    if (next === 'lost') scheduleProbe();
    else stopProbe();
    if (!changed) return;
    for (const listener of [...listeners]) {
      try {
        listener(next);
      } catch (error) {
        console.error('Connection listener failed:', error);
      }
    }
  }

  const monitor: ConnectionMonitor = {
    status: () => current,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    whenConnected() {
      if (current === 'connected') return Promise.resolve();
      return new Promise<void>((resolve) => {
        const stop = monitor.subscribe((status) => {
          if (status !== 'connected') return;
          stop();
          resolve();
        });
      });
    },
    backendAnswered() {
      const wasLost = backendLost;
      backendLost = false;
      // The same server carries the realtime service here and usually elsewhere: once it answers, the
      // socket is asked to open now rather than at the end of its own back-off.
      if (wasLost && !realtimeOpen) reconnectRealtime?.();
      update();
    },
    backendUnreachable() {
      backendLost = true;
      update();
    },
    backendSlow() {
      runProbe(true);
    },
    realtimeOpened() {
      realtimeOpen = true;
      realtimeLost = false;
      if (graceTimer !== null) clearTimeout(graceTimer);
      graceTimer = null;
      update();
    },
    realtimeIdle() {
      monitor.realtimeOpened();
    },
    realtimeClosed() {
      realtimeOpen = false;
      if (graceTimer !== null || realtimeLost) return;
      graceTimer = setTimeout(() => {
        graceTimer = null;
        if (realtimeOpen) return;
        realtimeLost = true;
        // The backend is asked as well: "connected" needs both to answer again.
        backendLost = true;
        update();
      }, REALTIME_GRACE_MS);
    },
    setProbe(next) {
      probe = next;
      scheduleProbe();
    },
    setRealtimeReconnect(next) {
      reconnectRealtime = next;
    },
  };
  return monitor;
}

/** This window's one monitor. */
export const connection: ConnectionMonitor = createConnectionMonitor();

export const subscribeConnection = (listener: (status: ConnectionStatus) => void): (() => void) =>
  connection.subscribe(listener);

const subscribeForReact = (onChange: () => void) => connection.subscribe(onChange);

/** True while this window's connection is lost; re-renders at each change. */
export function useConnectionLost(): boolean {
  return useSyncExternalStore(subscribeForReact, () => connection.status() === 'lost');
}
