// A stand-in for '@/lib/host/event' in tests: `listen` keeps each event's handler, and `hostEvent` delivers one
// as the host would. Use it as
//   vi.mock('@/lib/host/event', async () => (await import('../host-events-fake')).hostEventsFake());
type Handler = (e: { payload: unknown }) => void;

export const listeners = new Map<string, Handler>();

export function hostEventsFake() {
  return {
    emit: vi.fn(async () => undefined),
    emitTo: vi.fn(async () => undefined),
    listen: vi.fn(async (event: string, handler: Handler) => {
      listeners.set(event, handler);
      return () => listeners.delete(event);
    }),
  };
}

/** The host delivering `event` to the page's listener of it. */
export function hostEvent(event: string, payload?: unknown) {
  listeners.get(event)?.({ payload });
}
