// The call state machine of a conversation window: every relayed trigger from every state, the delayed
// resets, and the flows that start a call and connect the caller.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createCallFlows, initialCallFields, useCallStore, type CallFlowDeps, type CallState, type CallWindow } from '@/features/calls';
import { fakeStream } from './fakes';

const ME = 'me';
const OTHER = 'other';
const CONV = 'conv-1';
const CALL = { id: 'call-1', callType: 'video' as const, conversationId: CONV, initiatorId: ME };
const WIN: CallWindow = { conversationId: CONV, currentUserId: ME, targetUserId: OTHER };

function setup(overrides: Partial<CallFlowDeps> = {}) {
  const peer = { destroy: vi.fn(), createPeer: vi.fn(), setEventHandlers: vi.fn(), signal: vi.fn() };
  const deps = {
    store: useCallStore,
    peer: peer as unknown as CallFlowDeps['peer'],
    capture: vi.fn(async () => fakeStream()),
    iceServers: () => [],
    initiate: vi.fn(async () => CALL),
    end: vi.fn(async () => ({})),
    fail: vi.fn(async () => ({})),
    sendSignal: vi.fn(async () => true),
    setCallError: vi.fn(),
    setOverlay: vi.fn(),
    later: (fn: () => void, ms: number) => setTimeout(fn, ms),
    ...overrides,
  };
  return { flows: createCallFlows(deps), deps, peer };
}

const event = (name: string, payload: Record<string, unknown> = {}) => ({ type: 'broadcast', event: name, payload: { conversationId: CONV, ...payload } });

function enter(state: CallState) {
  const stream = fakeStream();
  useCallStore.setState({ ...initialCallFields, callState: state, activeCall: state === 'idle' || state === 'ringing' ? null : CALL, localStream: state === 'idle' ? null : stream, isRemoteMuted: true });
  return stream;
}

const STATES: CallState[] = ['idle', 'ringing', 'connecting', 'active', 'ended'];

beforeEach(() => {
  vi.useFakeTimers();
  useCallStore.setState({ ...initialCallFields });
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe.each(STATES)('from "%s"', (from) => {
  // [trigger, state right after, state after the delay (or null: none), delay]
  const table: Array<[string, ReturnType<typeof event>, CallState | 'same', CallState | null, number]> = [
    ['ringing of the other party', event('call_ringing', { initiatorId: OTHER }), 'ringing', null, 0],
    ['ringing of an own call', event('call_ringing', { initiatorId: ME }), 'same', null, 0],
    ['the own answer', event('call_answered', { answeredBy: ME }), 'same', null, 0],
    ['a decline by the other party', event('call_declined', { declinedBy: OTHER }), 'ended', 'idle', 2000],
    ['an end by the other party', event('call_ended', { endedBy: OTHER }), 'ended', 'idle', 1000],
    ['an own end', event('call_ended', { endedBy: ME }), 'ended', 'idle', 1000],
    ['a missed call', event('call_missed'), 'ended', 'idle', 1000],
    ['a failed call', event('call_failed'), 'ended', 'idle', 1000],
    ['an unknown event', event('call_weird', { initiatorId: OTHER }), 'same', null, 0],
    ['an event of another conversation', event('call_ended', { conversationId: 'conv-2', endedBy: OTHER }), 'same', null, 0],
  ];
  it.each(table)('%s', async (_name, message, next, later, delay) => {
    enter(from);
    const { flows, deps } = setup();
    flows.handleRelayedEvent(message, WIN);
    await vi.advanceTimersByTimeAsync(0);
    expect(useCallStore.getState().callState).toBe(next === 'same' ? from : next);
    if (later) {
      await vi.advanceTimersByTimeAsync(delay - 1);
      expect(useCallStore.getState().callState).toBe('ended');
      await vi.advanceTimersByTimeAsync(1);
      // every field back at its initial value
      expect({ ...useCallStore.getState() }).toMatchObject(initialCallFields);
    }
    expect(deps.setOverlay).toHaveBeenCalledTimes(message.event === 'call_declined' && message.payload.conversationId === CONV ? 2 : 0);
  });

  it('an answer by the other party runs the caller connection step only while a call is set', async () => {
    const capture = enter(from);
    const { flows, peer, deps } = setup();
    flows.handleRelayedEvent(event('call_answered', { answeredBy: OTHER }), WIN);
    await vi.advanceTimersByTimeAsync(0);
    const calling = from === 'connecting' || from === 'active' || from === 'ended';
    expect(peer.createPeer).toHaveBeenCalledTimes(calling ? 1 : 0);
    expect(useCallStore.getState().callState).toBe('connecting');
    if (calling) {
      // The peer sends the capture of the start: the camera and microphone are not opened a second time.
      expect(peer.createPeer.mock.calls[0]![0]).toMatchObject({ initiator: true, stream: capture });
      expect(deps.capture).not.toHaveBeenCalled();
    }
  });
});

describe('relayed events', () => {
  it('a declined call shows the overlay until its reset, and destroys the peer', async () => {
    enter('connecting');
    const { flows, peer, deps } = setup();
    flows.handleRelayedEvent(event('call_declined', { declinedBy: OTHER }), WIN);
    expect(deps.setOverlay).toHaveBeenLastCalledWith('Call declined');
    expect(peer.destroy).toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(2000);
    expect(deps.setOverlay).toHaveBeenLastCalledWith(null);
  });

  it.each([
    ['a call started', async (flows: ReturnType<typeof setup>['flows']) => flows.startCall(WIN, 'voice'), 'connecting'],
    ['a start still waiting for its reply', async (flows: ReturnType<typeof setup>['flows']) => {
      void flows.startCall(WIN, 'voice');
    }, 'same'],
    ['a call answered', async () => {
      useCallStore.setState({ activeCall: { ...CALL, id: 'call-2', initiatorId: OTHER }, callState: 'connecting', localStream: fakeStream() });
    }, 'connecting'],
  ])('the delayed reset of an ended call leaves %s after it alone', async (_name, begin, after) => {
    enter('ended');
    useCallStore.getState().reset();
    const initiate = vi.fn(() => new Promise<typeof CALL>(() => {}));
    const { flows } = setup(_name.includes('waiting') ? { initiate } : {});
    // The window's own end came back relayed after the store had reset.
    flows.handleRelayedEvent(event('call_ended', { endedBy: ME }), WIN);
    await vi.advanceTimersByTimeAsync(500);
    await begin(flows);
    await vi.advanceTimersByTimeAsync(0);
    const before = useCallStore.getState();
    expect(before.localStream).not.toBeNull();
    await vi.advanceTimersByTimeAsync(2000);
    const state = useCallStore.getState();
    expect(state.callState).toBe(after === 'same' ? before.callState : after);
    expect(state.localStream).toBe(before.localStream);
    expect(state.activeCall).toBe(before.activeCall);
  });

  it('the caller step without another participant does nothing', async () => {
    enter('connecting');
    const { flows, peer, deps } = setup();
    flows.handleRelayedEvent(event('call_answered', { answeredBy: OTHER }), { ...WIN, targetUserId: undefined });
    await vi.advanceTimersByTimeAsync(0);
    expect(peer.createPeer).not.toHaveBeenCalled();
    expect(deps.end).not.toHaveBeenCalled();
    expect(useCallStore.getState().activeCall).toEqual(CALL);
  });
});

describe('starting a call', () => {
  it('captures, initiates and waits in "connecting"', async () => {
    const { flows, deps } = setup();
    await flows.startCall(WIN, 'video');
    const state = useCallStore.getState();
    expect(state).toMatchObject({ callState: 'connecting', activeCall: CALL });
    expect(state.localStream).not.toBeNull();
    expect(deps.capture).toHaveBeenCalledWith('video');
    expect(deps.initiate).toHaveBeenCalledWith(CONV, 'video');
    expect(deps.setCallError).not.toHaveBeenCalled();
  });

  it.each([
    ['a refused capture', { capture: vi.fn(async () => Promise.reject(Object.assign(new Error('Permission denied'), { name: 'NotAllowedError' }))) }, 'Microphone access is required. Please grant permissions and try again.'],
    ['a busy party', { initiate: vi.fn(async () => Promise.reject(new Error('User is currently on another call'))) }, 'You or your contact is currently on another call. Please try again later.'],
  ])('%s sets the error text and resets without an end request', async (_name, overrides, text) => {
    const stream = fakeStream(['audio']);
    const { flows, deps } = setup({ capture: vi.fn(async () => stream), ...overrides });
    await flows.startCall(WIN, 'voice');
    expect(deps.setCallError).toHaveBeenCalledWith(text);
    expect(deps.end).not.toHaveBeenCalled();
    expect({ ...useCallStore.getState() }).toMatchObject(initialCallFields);
    if (!('capture' in overrides)) expect(stream.tracks[0]!.stop).toHaveBeenCalled();
  });

  it('without another participant the started call fails locally', async () => {
    const { flows, deps } = setup();
    await flows.startCall({ ...WIN, targetUserId: undefined }, 'video');
    expect(deps.setCallError).toHaveBeenCalledWith('No participant found for call');
    expect(useCallStore.getState().callState).toBe('idle');
  });

  it('does nothing while the window lacks its conversation or user', async () => {
    const { flows, deps } = setup();
    await flows.startCall({ ...WIN, conversationId: undefined }, 'video');
    await flows.startCall({ ...WIN, currentUserId: undefined }, 'video');
    expect(deps.capture).not.toHaveBeenCalled();
  });
});

describe('a window that closes while its call starts', () => {
  /** A promise with its resolve, to hold a step of the start. */
  function held<T>() {
    let resolve!: (value: T) => void;
    const promise = new Promise<T>((r) => {
      resolve = r;
    });
    return { promise, resolve };
  }

  it('during the capture: no call is made and the capture stops', async () => {
    const capture = held<ReturnType<typeof fakeStream>>();
    const { flows, deps } = setup({ capture: vi.fn(() => capture.promise) as never });
    const start = flows.startCall(WIN, 'voice');
    const closed = flows.closeWindow();
    const stream = fakeStream(['audio']);
    capture.resolve(stream);
    await Promise.all([start, closed]);
    expect(deps.initiate).not.toHaveBeenCalled();
    expect(stream.tracks[0]!.stop).toHaveBeenCalled();
    expect(useCallStore.getState().activeCall).toBeNull();
    // Nor does a press after the close start one.
    await flows.startCall(WIN, 'voice');
    expect(deps.capture).toHaveBeenCalledTimes(1);
  });

  it('during the initiate request: the close waits until the call is set, so that it can end it', async () => {
    const reply = held<typeof CALL>();
    const { flows } = setup({ initiate: vi.fn(() => reply.promise) });
    void flows.startCall(WIN, 'video');
    await vi.waitFor(() => expect(useCallStore.getState().localStream).not.toBeNull());
    let settled = false;
    const closed = flows.closeWindow().then(() => {
      settled = true;
    });
    await Promise.resolve();
    expect(settled).toBe(false);
    reply.resolve(CALL);
    await closed;
    expect(useCallStore.getState().activeCall).toEqual(CALL);
  });
});

describe('the caller connection step', () => {
  it('sends every signal to the other party and goes active on the stream', async () => {
    enter('connecting');
    const { flows, peer, deps } = setup();
    await flows.connectCaller(WIN);
    const handlers = peer.setEventHandlers.mock.calls[0]![0];
    flows.handleSignal({ type: 'ready' }, WIN);
    handlers.onSignal({ type: 'offer', sdp: 'x' });
    expect(deps.sendSignal).toHaveBeenCalledWith('call-1', { type: 'offer', sdp: 'x' }, OTHER);
    handlers.onIceStateChange('checking');
    expect(useCallStore.getState().iceConnectionState).toBe('checking');
    const remote = fakeStream();
    handlers.onStream(remote);
    expect(useCallStore.getState()).toMatchObject({ callState: 'active', remoteStream: remote });
    handlers.onError(new Error('ice failed'));
    expect(deps.setCallError).toHaveBeenCalledWith('Connection failed');
    expect(useCallStore.getState().callState).toBe('active');
  });

  // The capture of the start is gone (none kept, or its tracks ended): the step captures again.
  const withoutCapture = (ended: boolean) => {
    if (!ended) {
      useCallStore.setState({ localStream: null });
      return;
    }
    const stream = fakeStream();
    stream.tracks.forEach((t) => Object.assign(t, { readyState: 'ended' }));
    useCallStore.setState({ localStream: stream });
  };

  it.each([
    ['voice', false, 'voice'],
    ['video', true, 'video'],
  ] as const)('a %s call without a live capture of its start captures again (tracks ended: %s)', async (callType, ended, expected) => {
    enter('connecting');
    useCallStore.setState({ activeCall: { ...CALL, callType } });
    withoutCapture(ended);
    const { flows, deps, peer } = setup();
    await flows.connectCaller(WIN);
    expect(deps.capture).toHaveBeenCalledWith(expected);
    expect(peer.createPeer).toHaveBeenCalledTimes(1);
  });

  it('a failed capture ends the call, destroys the peer and resets', async () => {
    enter('connecting');
    withoutCapture(false);
    const { flows, peer, deps } = setup({ capture: vi.fn(async () => Promise.reject(new Error('Could not start video source'))) });
    await flows.connectCaller(WIN);
    expect(deps.setCallError).toHaveBeenCalledWith('Could not start video source');
    expect(deps.end).toHaveBeenCalledWith('call-1');
    expect(peer.destroy).toHaveBeenCalled();
    expect(useCallStore.getState().callState).toBe('idle');
  });

  it('a failure without a message reads "Failed to access microphone"', async () => {
    enter('connecting');
    withoutCapture(true);
    const { flows, deps } = setup({ capture: vi.fn(async () => Promise.reject(new Error(''))) , end: vi.fn(async () => Promise.reject(new Error('gone'))) });
    await flows.connectCaller(WIN);
    expect(deps.setCallError).toHaveBeenCalledWith('Failed to access microphone');
    expect(useCallStore.getState().callState).toBe('idle');
  });
});

describe('the callee joining the signalling channel', () => {
  const OFFER = { type: 'offer', sdp: 'o' };
  const CANDIDATE = { type: 'candidate', candidate: { candidate: 'c' } };

  it('the caller holds its signals until the callee has joined, then sends them in order', async () => {
    enter('connecting');
    const { flows, peer, deps } = setup();
    await flows.connectCaller(WIN);
    const { onSignal } = peer.setEventHandlers.mock.calls[0]![0];
    onSignal(OFFER);
    onSignal(CANDIDATE);
    expect(deps.sendSignal).not.toHaveBeenCalled();

    flows.handleSignal({ type: 'ready' }, WIN);
    expect(vi.mocked(deps.sendSignal).mock.calls).toEqual([
      ['call-1', OFFER, OTHER],
      ['call-1', CANDIDATE, OTHER],
    ]);
    // The ready word is not peer data; a repeated one (a rejoin) sends nothing again.
    flows.handleSignal({ type: 'ready' }, WIN);
    expect(peer.signal).not.toHaveBeenCalled();
    expect(deps.sendSignal).toHaveBeenCalledTimes(2);
    onSignal({ type: 'candidate', candidate: { candidate: 'later' } });
    expect(deps.sendSignal).toHaveBeenCalledTimes(3);
    flows.handleSignal({ type: 'answer', sdp: 'a' }, WIN);
    expect(peer.signal).toHaveBeenCalledWith({ type: 'answer', sdp: 'a' });
  });

  it('a ready word that comes before the caller has its peer lets the signals out at once', async () => {
    enter('connecting');
    const { flows, peer, deps } = setup();
    flows.handleSignal({ type: 'ready' }, WIN);
    await flows.connectCaller(WIN);
    peer.setEventHandlers.mock.calls[0]![0].onSignal(OFFER);
    expect(deps.sendSignal).toHaveBeenCalledWith('call-1', OFFER, OTHER);
  });

  it('the ready word of one call does not free the signals of the next', async () => {
    enter('connecting');
    const { flows, peer, deps } = setup();
    flows.handleSignal({ type: 'ready' }, WIN);
    await vi.advanceTimersByTimeAsync(0);
    useCallStore.setState({ activeCall: { ...CALL, id: 'call-2' } });
    await flows.connectCaller(WIN);
    peer.setEventHandlers.mock.calls.at(-1)![0].onSignal(OFFER);
    expect(deps.sendSignal).not.toHaveBeenCalled();
  });

  it("the callee's word (passed by the server only after its answer) connects the caller before the relayed answer, once", async () => {
    enter('connecting');
    const { flows, peer, deps } = setup();
    flows.handleSignal({ type: 'ready' }, WIN);
    await vi.advanceTimersByTimeAsync(0);
    expect(peer.createPeer).toHaveBeenCalledTimes(1);
    expect(peer.createPeer.mock.calls[0]![0]).toMatchObject({ initiator: true });
    peer.setEventHandlers.mock.calls[0]![0].onSignal(OFFER);
    expect(deps.sendSignal).toHaveBeenCalledWith('call-1', OFFER, OTHER);
    flows.handleRelayedEvent(event('call_answered', { answeredBy: OTHER, callId: 'call-1' }), WIN);
    await vi.advanceTimersByTimeAsync(0);
    expect(peer.createPeer).toHaveBeenCalledTimes(1);
    expect(useCallStore.getState().callState).toBe('connecting');
  });

  it('in the callee\'s window, or in a window without a call, the word connects no caller peer', async () => {
    enter('idle');
    const { flows, peer } = setup();
    flows.handleSignal({ type: 'ready' }, WIN);
    useCallStore.setState({ activeCall: { ...CALL, initiatorId: OTHER }, callState: 'connecting' });
    flows.handleSignal({ type: 'ready' }, WIN);
    await vi.advanceTimersByTimeAsync(0);
    expect(peer.createPeer).not.toHaveBeenCalled();
  });

  it.each([
    ['the callee tells the caller', OTHER, [['call-1', { type: 'ready' }, OTHER]]],
    ['the caller tells the callee', ME, [['call-1', { type: 'ready' }, OTHER]]],
  ])('on joining, %s', (_name, initiatorId, sent) => {
    enter('connecting');
    useCallStore.setState({ activeCall: { ...CALL, initiatorId } });
    const { flows, deps } = setup();
    flows.announceJoined(WIN);
    expect(vi.mocked(deps.sendSignal).mock.calls).toEqual(sent);
  });
});

describe('whichever side joins the signalling channel first', () => {
  it('the callee answers the ready word of a caller that joined after it, once per word', () => {
    enter('connecting');
    useCallStore.setState({ activeCall: { ...CALL, initiatorId: OTHER } });
    const { flows, peer, deps } = setup();
    flows.handleSignal({ type: 'ready' }, WIN);
    expect(vi.mocked(deps.sendSignal).mock.calls).toEqual([['call-1', { type: 'ready' }, OTHER]]);
    expect(peer.signal).not.toHaveBeenCalled();
  });

  it('a late caller hears the answer to its own word and lets its held offer out', async () => {
    enter('connecting');
    const { flows, peer, deps } = setup();
    await flows.connectCaller(WIN);
    peer.setEventHandlers.mock.calls[0]![0].onSignal({ type: 'offer', sdp: 'o' });
    flows.announceJoined(WIN);
    expect(vi.mocked(deps.sendSignal).mock.calls).toEqual([['call-1', { type: 'ready' }, OTHER]]);
    // The caller does not answer the callee's word with another: no endless exchange.
    flows.handleSignal({ type: 'ready' }, WIN);
    expect(vi.mocked(deps.sendSignal).mock.calls).toEqual([
      ['call-1', { type: 'ready' }, OTHER],
      ['call-1', { type: 'offer', sdp: 'o' }, OTHER],
    ]);
  });
});

describe('relayed events that come before the initiate reply', () => {
  const ANSWERED = event('call_answered', { answeredBy: OTHER, callId: 'call-1' });

  function heldInitiate() {
    let release: (call: typeof CALL) => void = () => {};
    const initiate = vi.fn(() => new Promise<typeof CALL>((resolve) => { release = resolve; }));
    return { initiate, release: (call = CALL) => release(call) };
  }

  it('an early answer runs the caller connection step once the call is known, and only once', async () => {
    const held = heldInitiate();
    const { flows, peer } = setup({ initiate: held.initiate });
    const started = flows.startCall(WIN, 'video');
    await vi.advanceTimersByTimeAsync(0);
    flows.handleRelayedEvent(ANSWERED, WIN);
    await vi.advanceTimersByTimeAsync(0);
    expect(peer.createPeer).not.toHaveBeenCalled();
    held.release();
    await started;
    await vi.advanceTimersByTimeAsync(0);
    expect(peer.createPeer).toHaveBeenCalledTimes(1);
    expect(peer.createPeer.mock.calls[0]![0]).toMatchObject({ initiator: true });
    // The same answer relayed again (a second window's relay) makes no second peer.
    flows.handleRelayedEvent(ANSWERED, WIN);
    await vi.advanceTimersByTimeAsync(0);
    expect(peer.createPeer).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['an answer of another call', event('call_answered', { answeredBy: OTHER, callId: 'call-9' }), 'connecting'],
    ['the own answer', event('call_answered', { answeredBy: ME, callId: 'call-1' }), 'connecting'],
  ])('%s before the reply starts no connection step', async (_name, message, after) => {
    const held = heldInitiate();
    const { flows, peer } = setup({ initiate: held.initiate });
    const started = flows.startCall(WIN, 'video');
    await vi.advanceTimersByTimeAsync(0);
    flows.handleRelayedEvent(message, WIN);
    held.release();
    await started;
    await vi.advanceTimersByTimeAsync(0);
    expect(peer.createPeer).not.toHaveBeenCalled();
    expect(useCallStore.getState().callState).toBe(after);
  });

  it('a second press while the start is under way starts nothing and leaves the first call alone', async () => {
    const held = heldInitiate();
    const { flows, deps } = setup({ initiate: held.initiate });
    const first = flows.startCall(WIN, 'video');
    await vi.advanceTimersByTimeAsync(0);
    await flows.startCall(WIN, 'video');
    held.release();
    await first;
    expect(deps.initiate).toHaveBeenCalledTimes(1);
    expect(deps.capture).toHaveBeenCalledTimes(1);
    expect(useCallStore.getState()).toMatchObject({ callState: 'connecting', activeCall: CALL });
    // Once it is over, a new start goes ahead.
    useCallStore.getState().reset();
    void flows.startCall(WIN, 'voice');
    await vi.advanceTimersByTimeAsync(0);
    expect(deps.initiate).toHaveBeenCalledTimes(2);
  });

  it.each(['call_declined', 'call_ended', 'call_failed'])('an early %s leaves no call behind the reply', async (name) => {
    const held = heldInitiate();
    const { flows } = setup({ initiate: held.initiate });
    const started = flows.startCall(WIN, 'video');
    await vi.advanceTimersByTimeAsync(0);
    const capture = useCallStore.getState().localStream as unknown as ReturnType<typeof fakeStream>;
    flows.handleRelayedEvent(event(name, { callId: 'call-1', declinedBy: OTHER, endedBy: OTHER }), WIN);
    held.release();
    await started;
    await vi.advanceTimersByTimeAsync(3000);
    expect({ ...useCallStore.getState() }).toMatchObject(initialCallFields);
    expect(capture.tracks[0]!.stop).toHaveBeenCalled();
  });
});

describe('media that never connect', () => {
  it.each([
    ['never connected', [] as string[], true],
    ['still checking', ['checking'], true],
    ['connected, then dropped for a moment', ['checking', 'connected', 'disconnected'], false],
    ['completed', ['completed'], false],
  ])('%s: the bound after the answer ends the call as failed or leaves it', async (_name, iceStates, fails) => {
    enter('connecting');
    const { flows, deps } = setup();
    await flows.connectCaller(WIN);
    for (const ice of iceStates) useCallStore.getState().setIceConnectionState(ice);
    await vi.advanceTimersByTimeAsync(59_999);
    expect(deps.fail).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(vi.mocked(deps.fail).mock.calls).toEqual(fails ? [['call-1']] : []);
    flows.dispose();
  });

  it('a bound of an earlier call does not touch the next one', async () => {
    enter('connecting');
    const { flows, deps } = setup();
    flows.watchMedia('call-0');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(deps.fail).not.toHaveBeenCalled();
  });

  it('the failure reaches both windows as call_failed and leaves "Connection failed" after the reset', async () => {
    enter('connecting');
    const { flows, deps } = setup();
    flows.handleRelayedEvent(event('call_failed', { callId: 'call-1' }), WIN);
    await vi.advanceTimersByTimeAsync(1000);
    expect({ ...useCallStore.getState() }).toMatchObject(initialCallFields);
    expect(deps.setCallError).toHaveBeenLastCalledWith('Connection failed');
  });

  it('a call_failed for a window without that call says nothing', async () => {
    enter('idle');
    const { flows, deps } = setup();
    flows.handleRelayedEvent(event('call_failed', { callId: 'call-1' }), WIN);
    await vi.advanceTimersByTimeAsync(1000);
    expect(deps.setCallError).not.toHaveBeenCalled();
  });

  it('when the server cannot take the failure, the window ends its side by itself', async () => {
    enter('connecting');
    const { flows, deps, peer } = setup({ fail: vi.fn(async () => Promise.reject(new Error('Call has already ended'))) });
    flows.watchMedia('call-1');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(peer.destroy).toHaveBeenCalled();
    expect(useCallStore.getState().activeCall).toBeNull();
    expect(deps.setCallError).toHaveBeenLastCalledWith('Connection failed');
  });
});
