// The peer library loads when a call needs it: a peer asked for before it is in waits for it.
import { fakeStream } from './fakes';

const library = vi.hoisted(() => {
  let open: () => void = () => undefined;
  const state = {
    made: [] as Array<{ options: Record<string, unknown>; signals: unknown[] }>,
    loads: 0,
    failNext: true,
    gate: new Promise<void>((resolve) => {
      open = resolve;
    }),
    open: () => open(),
  };
  return state;
});

vi.mock('@/features/calls/peer-library', async () => {
  library.loads += 1;
  await library.gate;
  if (library.failNext) {
    library.failNext = false;
    throw new Error('chunk not found');
  }
  const { EventEmitter } = await import('node:events');
  class FakePeer extends EventEmitter {
    signals: unknown[] = [];
    constructor(readonly options: Record<string, unknown>) {
      super();
      library.made.push(this);
    }
    signal(data: unknown) {
      this.signals.push(data);
    }
    destroy() {}
  }
  return { default: FakePeer };
});

const { WebRTCService, loadPeerLibrary } = await import('@/features/calls/webrtc-service');

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('the peer library, loaded on demand', () => {
  it('a failed load is the peer\'s error; the next peer loads again, the signals given meanwhile reach it, a released one is never made', async () => {
    const s = new WebRTCService();
    const onError = vi.fn();
    s.setEventHandlers({ onError });
    s.createPeer({ initiator: false, stream: fakeStream() });
    library.open();
    await vi.waitFor(() => expect(onError).toHaveBeenCalledWith(expect.any(Error)));
    expect(library.made).toEqual([]);

    // Asked for again: the load is tried again. A peer released before the library is in is not made.
    const released = fakeStream();
    s.createPeer({ initiator: true, stream: released });
    s.destroy();
    expect(released.tracks.every((t) => t.stop.mock.calls.length === 1)).toBe(true);
    const stream = fakeStream();
    s.createPeer({ initiator: false, stream });
    s.signal({ type: 'offer' } as never);
    s.signal({ candidate: 'c1' } as never);
    expect(s.isConnected()).toBe(false);
    await loadPeerLibrary();
    await vi.waitFor(() => expect(library.made).toHaveLength(1));
    expect(library.loads).toBe(2);
    expect(library.made[0]!.options).toMatchObject({ initiator: false, stream, trickle: true });
    expect(library.made[0]!.signals).toEqual([{ type: 'offer' }, { candidate: 'c1' }]);

    // Once in, a peer is made at once and signals go straight to it.
    s.createPeer({ initiator: true, stream: fakeStream() });
    expect(library.made).toHaveLength(2);
    s.signal({ type: 'answer' } as never);
    expect(library.made[1]!.signals).toEqual([{ type: 'answer' }]);
  });
});
