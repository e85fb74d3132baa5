// The peer service, the call store's toggles and reset, signal addressing and the main window's relay.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EventEmitter } from 'node:events';
import {
  WebRTCService,
  initialCallFields,
  isSignalForUser,
  relayCallEvent,
  useCallStore,
  webrtcService,
} from '@/features/calls';
import { STUN_FALLBACK_URL } from '@/lib/config';
import { fakeStream } from './fakes';

class FakePeer extends EventEmitter {
  destroyed = false;
  signals: unknown[] = [];
  constructor(readonly options: Record<string, unknown>) {
    super();
  }
  destroy() {
    this.destroyed = true;
  }
  signal(data: unknown) {
    this.signals.push(data);
  }
}

function service() {
  const peers: FakePeer[] = [];
  const s = new WebRTCService((options) => {
    const p = new FakePeer(options as Record<string, unknown>);
    peers.push(p);
    return p as never;
  });
  return { s, peers };
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('WebRTCService', () => {
  it.each([
    [[], [{ urls: STUN_FALLBACK_URL }]],
    [null, [{ urls: STUN_FALLBACK_URL }]],
    [[{ urls: 'turn:t.example', username: 'u', credential: 'c' }], [{ urls: 'turn:t.example', username: 'u', credential: 'c' }]],
  ])('ICE list %j gives the peer %j, in trickle mode', (given, used) => {
    const { s, peers } = service();
    const stream = fakeStream();
    s.createPeer({ initiator: true, stream, iceServers: given as RTCIceServer[] | null });
    expect(peers[0]!.options).toEqual({ initiator: true, stream, trickle: true, config: { iceServers: used } });
    expect(s.getLocalStream()).toBe(stream);
    expect(s.isConnected()).toBe(true);
  });

  it('forwards the peer events to the handlers set, also after the peer was made', () => {
    const { s, peers } = service();
    s.createPeer({ initiator: false, stream: fakeStream() });
    const onSignal = vi.fn();
    const onStream = vi.fn();
    const onIceStateChange = vi.fn();
    s.setEventHandlers({ onSignal, onStream, onIceStateChange });
    const remote = fakeStream();
    peers[0]!.emit('signal', { type: 'answer' });
    peers[0]!.emit('stream', remote);
    peers[0]!.emit('iceStateChange', 'connected', 'complete');
    peers[0]!.emit('connect'); // no handler: skipped
    expect(onSignal).toHaveBeenCalledWith({ type: 'answer' });
    expect(onStream).toHaveBeenCalledWith(remote);
    expect(s.getRemoteStream()).toBe(remote);
    expect(onIceStateChange).toHaveBeenCalledWith('connected');
  });

  it('a second peer releases the first with its streams and keeps the handlers just set', () => {
    const { s, peers } = service();
    const first = fakeStream();
    s.createPeer({ initiator: true, stream: first });
    const remote = fakeStream();
    peers[0]!.emit('stream', remote);
    const onConnect = vi.fn();
    s.setEventHandlers({ onConnect });
    s.createPeer({ initiator: true, stream: fakeStream() });
    expect(peers[0]!.destroyed).toBe(true);
    expect([...first.tracks, ...remote.tracks].every((t) => t.stop.mock.calls.length === 1)).toBe(true);
    expect(s.getRemoteStream()).toBeNull();
    peers[1]!.emit('connect');
    expect(onConnect).toHaveBeenCalledTimes(1);
  });

  it('signals before a peer exist are dropped, not queued', () => {
    const { s, peers } = service();
    s.signal({ type: 'offer' } as never);
    s.createPeer({ initiator: false, stream: fakeStream() });
    expect(peers[0]!.signals).toEqual([]);
    s.signal({ type: 'offer' } as never);
    expect(peers[0]!.signals).toEqual([{ type: 'offer' }]);
  });

  it('destroy forgets the peer, stops the streams and empties the handlers', () => {
    const { s, peers } = service();
    const stream = fakeStream();
    s.createPeer({ initiator: true, stream });
    s.setEventHandlers({ onClose: vi.fn() });
    s.destroy();
    expect(peers[0]!.destroyed).toBe(true);
    expect(s.isConnected()).toBe(false);
    expect(stream.tracks.every((t) => t.stop.mock.calls.length === 1)).toBe(true);
    expect(s.eventHandlers).toEqual({});
  });

  it.each([
    ['toggleMute', 'local', 'audio'],
    ['toggleRemoteMute', 'remote', 'audio'],
    ['toggleCamera', 'local', 'video'],
  ] as const)('%s acts on the %s %s tracks and refuses without them', (method, which, kind) => {
    const { s, peers } = service();
    expect(s[method](true)).toBe(false);
    const local = fakeStream(kind === 'audio' ? ['video'] : ['audio']);
    s.createPeer({ initiator: true, stream: local });
    if (which === 'remote') peers[0]!.emit('stream', fakeStream(['video']));
    expect(s[method](true)).toBe(false); // a stream without that kind of track
    const full = fakeStream();
    if (which === 'local') s.createPeer({ initiator: true, stream: full });
    else peers[peers.length - 1]!.emit('stream', full);
    expect(s[method](true)).toBe(true);
    expect(full.tracks.filter((t) => t.kind === kind).every((t) => !t.enabled)).toBe(true);
    expect(full.tracks.filter((t) => t.kind !== kind).every((t) => t.enabled)).toBe(true);
    expect(s[method](false)).toBe(true);
    expect(full.tracks.every((t) => t.enabled)).toBe(true);
  });
});

describe('the call store', () => {
  beforeEach(() => {
    webrtcService.destroy();
    useCallStore.setState({ ...initialCallFields });
  });

  it('a toggle without the stream leaves its flag', () => {
    useCallStore.getState().toggleMute();
    useCallStore.getState().toggleRemoteMute();
    useCallStore.getState().toggleCamera();
    expect(useCallStore.getState()).toMatchObject({ isMuted: false, isRemoteMuted: false, isCameraOff: false });
  });

  it('reset stops both streams and clears every field, the remote mute too', () => {
    const local = fakeStream();
    const remote = fakeStream();
    useCallStore.setState({ activeCall: { id: 'k', callType: 'video' }, callState: 'active', localStream: local, remoteStream: remote, isRemoteMuted: true, isMuted: true, iceConnectionState: 'connected' });
    useCallStore.getState().reset();
    expect({ ...useCallStore.getState() }).toMatchObject(initialCallFields);
    expect([...local.tracks, ...remote.tracks].every((t) => t.stop.mock.calls.length === 1)).toBe(true);
  });
});

describe('signal addressing', () => {
  it.each([
    [{ targetUserId: 'me', data: 1 }, true],
    [{ data: 1 }, true],
    [{ targetUserId: null, data: 1 }, true],
    [{ targetUserId: 'someone-else', data: 1 }, false],
  ])('%o is for "me": %s', (message, expected) => expect(isSignalForUser(message, 'me')).toBe(expected));
});

describe('the main window relay', () => {
  it.each([
    ['call_ringing', ['start']],
    ['call_answered', ['stop']],
    ['call_declined', ['stop']],
    ['call_missed', ['stop']],
    ['call_ended', ['stop']],
    ['call_failed', ['stop']],
    ['call_unknown', []],
  ])('%s: %j, then relayed unchanged', async (name, calls) => {
    const seen: string[] = [];
    const ringer = {
      startLooping: vi.fn((sound: string, ms: number) => {
        expect([sound, ms]).toEqual(['video_call', 7000]);
        seen.push('start');
      }),
      stopLooping: vi.fn(() => seen.push('stop')),
    };
    const relay = vi.fn(async () => {
      seen.push('relay');
    });
    const message = { type: 'broadcast', event: name, payload: { conversationId: 'c', initiatorId: 'me', callType: 'voice' } };
    await relayCallEvent(message, ringer, relay);
    expect(seen).toEqual([...calls, 'relay']);
    expect(relay).toHaveBeenCalledWith('CALL_EVENTS', message);
  });

  describe('one ring at a time', () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());
    // Each step: [ms after the previous step, event, call id]; then the ring starts and stops seen, with their times.
    const steps = (list: Array<[number, string, string | undefined]>) => list;
    it.each([
      ['calls started and ended over and over ring once, and a call that goes on rings after the interval', steps([
        [0, 'call_ringing', 'a'], [5, 'call_ended', 'a'], [5, 'call_ringing', 'b'], [5, 'call_ended', 'b'], [5, 'call_ringing', 'c'],
      ]), ['start@0', 'stop@5', 'stop@15', 'start@7000']],
      ["the end of one of two ringing calls leaves the other's ring", steps([
        [0, 'call_ringing', 'a'], [100, 'call_ringing', 'b'], [100, 'call_answered', 'a'],
      ]), ['start@0', 'start@7000']],
      ['an end without a call id ends every ring', steps([
        [0, 'call_ringing', 'a'], [100, 'call_ringing', 'b'], [100, 'call_failed', undefined],
      ]), ['start@0', 'stop@200']],
      ['a call that rings after the interval rings at once', steps([
        [0, 'call_ringing', 'a'], [10, 'call_declined', 'a'], [8000, 'call_ringing', 'b'],
      ]), ['start@0', 'stop@10', 'start@8010']],
    ])('%s', async (_name, list, want) => {
      const t0 = Date.now();
      const seen: string[] = [];
      const ringer = {
        startLooping: vi.fn(() => seen.push(`start@${Date.now() - t0}`)),
        stopLooping: vi.fn(() => seen.push(`stop@${Date.now() - t0}`)),
      };
      const relay = vi.fn(async () => {});
      for (const [after, event, callId] of list) {
        await vi.advanceTimersByTimeAsync(after);
        await relayCallEvent({ event, payload: { conversationId: 'c', callId } }, ringer, relay);
      }
      await vi.advanceTimersByTimeAsync(20_000);
      expect(seen).toEqual(want);
      expect(relay).toHaveBeenCalledTimes(list.length);
    });
  });

  it('a failing ring start is logged and the event is still relayed', async () => {
    const relay = vi.fn(async () => {});
    const ringer = { startLooping: () => { throw new Error('no sound'); }, stopLooping: vi.fn() };
    await relayCallEvent({ event: 'call_ringing', payload: {} }, ringer, relay);
    expect(relay).toHaveBeenCalled();
  });
});
