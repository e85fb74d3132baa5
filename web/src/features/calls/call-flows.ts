// How a call runs in a conversation window: start, answer, decline, the caller's connection step and the
// handling of the relayed call events.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useCurrentUser } from '@/lib/auth-hooks';
import { backendClient } from '@/lib/backend-client';
import { WINDOW_EVENTS } from '@/lib/constants';
import { appWide, useHostEvent } from '@/lib/host/use-host-event';
import { apiPostWhileLeaving } from '@/lib/api-client';
import { holdWindowClose } from '@/lib/window/close-holds';
import { useCallStore, type CallRecord, type CallType } from '@/features/calls/call-store';
import { CallEventHandler } from '@/features/calls/call-event-handler';
import { DECLINED_RESET_MS, ENDED_RESET_MS, resetLater } from '@/features/calls/call-event-handler';
import type { CallEventMessage } from '@/features/calls/call-events';
import { failureText, startCallErrorText } from '@/features/calls/call-logic';
import { isSignalChannelJoined, relaySignal, useCallSignaling, useRingingCall } from '@/features/calls/call-signaling';
import {
  preparePeerLibrary,
  stopStream,
  warmUpPeerConnections,
  webrtcService,
  type WebRTCService,
} from '@/features/calls/webrtc-service';
import {
  endCall,
  failCall,
  useAnswerCall,
  useDeclineCall,
  useEndCall,
  useIceServers,
  useInitiateCall,
} from '@/features/calls/calls-api';

export const DECLINED_OVERLAY_TEXT = 'Call declined';

/**
 * The word each side says on the call's signalling channel once it listens there: the caller once it has
 * joined, the callee once it has joined and has its peer. Broadcasts are not kept for members that join
 * later, so whichever side comes first would miss the other's word: the callee answers the caller's word with
 * its own, and the caller holds its peer's signals until it has heard the callee's.
 */
export const CHANNEL_READY = { type: 'ready' } as const;

export function isChannelReady(data: unknown): boolean {
  return typeof data === 'object' && data !== null && (data as { type?: unknown }).type === CHANNEL_READY.type;
}

/** How long an answered call may go without connected media before it ends as failed. */
export const MEDIA_CONNECT_BOUND_MS = 60_000;
export const CONNECTION_FAILED = 'Connection failed';
export const NO_PARTICIPANT = 'No participant found for call';

/** Captures the microphone, and for a video call the camera, as calls use them. */
export function captureMedia(callType: CallType): Promise<MediaStream> {
  return navigator.mediaDevices.getUserMedia({
    audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
    video: callType === 'video' ? { width: 640, height: 480, frameRate: 15 } : false,
  });
}

/** What the flows act through; the window's hooks supply them. */
export interface CallFlowDeps {
  store: typeof useCallStore;
  peer: WebRTCService;
  capture: (callType: CallType) => Promise<MediaStream>;
  iceServers: () => RTCIceServer[];
  initiate: (conversationId: string, callType: CallType) => Promise<CallRecord>;
  end: (callId: string) => Promise<unknown>;
  /** Ends an answered call whose media never connected as failed, for both parties. */
  fail: (callId: string) => Promise<unknown>;
  sendSignal: (callId: string, data: unknown, targetUserId: string) => Promise<unknown>;
  setCallError: (text: string | null) => void;
  setOverlay: (text: string | null) => void;
  later: (fn: () => void, ms: number) => unknown;
}

export interface CallWindow {
  conversationId: string | undefined;
  currentUserId: string | undefined;
  /** The conversation's first participant other than the user. */
  targetUserId: string | undefined;
}

const CALL_OVER = new Set(['call_declined', 'call_ended', 'call_missed', 'call_failed']);
const ICE_CONNECTED = new Set(['connected', 'completed']);

/** The flows of one conversation window (the caller's side and the relayed events). */
export function createCallFlows(deps: CallFlowDeps) {
  const handler = new CallEventHandler(deps.store, deps.later);
  const state = () => deps.store.getState();

  // The caller's outgoing signals of one call, held until the callee has joined the call's channel.
  let outbox: { callId: string; ready: boolean; held: Array<{ data: unknown; target: string }> } | null = null;
  const outboxOf = (callId: string) => {
    if (outbox?.callId !== callId) outbox = { callId, ready: false, held: [] };
    return outbox;
  };
  const post = (callId: string, data: unknown, target: string) => {
    deps.sendSignal(callId, data, target).catch((error: unknown) => console.error('Failed to send signal:', error));
  };
  const sendToCallee = (callId: string, data: unknown, target: string) => {
    const box = outboxOf(callId);
    if (box.ready) post(callId, data, target);
    else box.held.push({ data, target });
  };

  // While a start waits for its initiate reply the call's id is unknown, and the relayed events of that
  // call can come first (they travel another way): they are kept by call id until the reply is in.
  let starting: { answered: Set<string>; over: Set<string> } | null = null;
  // The start under way (settles once its call is set or the start gave up), and whether the window closes.
  let startRun: Promise<void> = Promise.resolve();
  let closing = false;
  // The call whose initiator peer this window has made, so that a repeated answer makes no second one.
  let callerStepFor: string | null = null;
  // Calls whose media connected at least once.
  const connected = new Set<string>();
  const unwatch = deps.store.subscribe((s) => {
    if (s.activeCall && ICE_CONNECTED.has(s.iceConnectionState)) connected.add(s.activeCall.id);
  });

  /** The callee of `callId` has joined its channel: the held signals go out in order, later ones at once. */
  function calleeReady(callId: string): void {
    const box = outboxOf(callId);
    if (box.ready) return;
    box.ready = true;
    console.log(`The callee has joined the call's signal channel; ${box.held.length} held signals go out`);
    for (const { data, target } of box.held.splice(0)) post(callId, data, target);
  }

  /** A signal from the other party: its ready word, or peer data for the peer service. */
  function handleSignal(data: unknown, win: CallWindow): void {
    if (isChannelReady(data)) {
      const call = state().activeCall;
      if (!call) return;
      if (call.initiatorId === win.currentUserId) {
        calleeReady(call.id);
        // The server passes the callee's signals only once its answer is in: its word starts the caller's
        // side at once, without waiting for the answer relayed through the main window.
        void connectCaller(win);
      }
      // The caller has joined (perhaps after this window's own word went out): the callee answers it.
      else if (call.initiatorId) post(call.id, CHANNEL_READY, call.initiatorId);
      return;
    }
    deps.peer.signal(data as never);
  }

  /** Once this window has joined the channel of its call, it tells the other party so. */
  function announceJoined(win: CallWindow): void {
    const call = state().activeCall;
    if (!call?.initiatorId) return;
    const other = call.initiatorId === win.currentUserId ? win.targetUserId : call.initiatorId;
    if (other) post(call.id, CHANNEL_READY, other);
  }

  /**
   * An answered call gets a bound: when its media have not connected by then, it ends as failed for both
   * parties, so that nobody stays in a call with nothing in it.
   */
  function watchMedia(callId: string): void {
    deps.later(() => {
      if (state().activeCall?.id !== callId || connected.has(callId)) return;
      console.error('Call media did not connect in time');
      deps.fail(callId).catch((error: unknown) => {
        // The call may be over on the server already; this window's side ends all the same.
        console.error('Failed to end the unconnected call:', error);
        if (state().activeCall?.id !== callId) return;
        deps.peer.destroy();
        state().reset();
        deps.setCallError(CONNECTION_FAILED);
      });
    }, MEDIA_CONNECT_BOUND_MS);
  }

  function startCall(win: CallWindow, callType: CallType): Promise<void> {
    if (!win.conversationId || !win.currentUserId || closing) return Promise.resolve();
    // A second press while a start is under way (the buttons are enabled until the call is set) starts nothing.
    if (starting) return Promise.resolve();
    startRun = runStart(win, callType);
    return startRun;
  }

  /**
   * The window is closing: no new call starts, and the returned promise settles once a start under way has
   * its call (which the close then ends) or has given up.
   */
  function closeWindow(): Promise<void> {
    closing = true;
    return startRun;
  }

  async function runStart(win: CallWindow, callType: CallType): Promise<void> {
    if (!win.conversationId) return;
    const early = { answered: new Set<string>(), over: new Set<string>() };
    starting = early;
    try {
      const stream = await deps.capture(callType);
      if (closing) {
        // Closed while the capture started: no call is made.
        starting = null;
        stopStream(stream);
        return;
      }
      state().setLocalStream(stream);
      const call = await deps.initiate(win.conversationId, callType);
      if (starting === early) starting = null;
      if (early.over.has(call.id)) {
        // Declined, cancelled or failed before the reply was in: the call is over already.
        console.log('Call ended before its start completed');
        state().reset();
        return;
      }
      state().setActiveCall(call);
      state().setCallState('connecting');
      if (!win.targetUserId) throw new Error(NO_PARTICIPANT);
      if (early.answered.has(call.id)) void connectCaller(win);
    } catch (error) {
      if (starting === early) starting = null;
      console.error(`Failed to initiate ${callType} call:`, error);
      deps.setCallError(startCallErrorText(error, callType));
      state().reset();
    }
  }

  /**
   * The caller's connection step, once the other party answered. The peer sends the capture taken when the
   * call started (the one the own panel shows); only a window that has none by then captures again.
   */
  async function connectCaller(win: CallWindow): Promise<void> {
    const call = state().activeCall;
    if (!call || callerStepFor === call.id) return;
    const target = win.targetUserId;
    if (!target) {
      console.error('Caller connection step failed:', new Error(NO_PARTICIPANT));
      return;
    }
    callerStepFor = call.id;
    watchMedia(call.id);
    try {
      deps.peer.setEventHandlers({
        onSignal: (data) => sendToCallee(call.id, data, target),
        onStream: (stream) => {
          state().setRemoteStream(stream);
          state().setCallState('active');
        },
        onConnect: () => state().setCallState('active'),
        onError: (error) => {
          console.error('Peer connection error:', error);
          deps.setCallError(CONNECTION_FAILED);
        },
        onClose: () => console.log('Peer connection closed'),
        onIceStateChange: (ice) => state().setIceConnectionState(ice),
      });
      const started = state().localStream;
      const live = started?.getTracks().some((track) => track.readyState !== 'ended');
      const stream = live && started ? started : await deps.capture(call.callType === 'voice' ? 'voice' : 'video');
      if (state().activeCall?.id !== call.id) {
        // The call ended while the capture was starting.
        stopStream(stream);
        return;
      }
      deps.peer.createPeer({ initiator: true, stream, iceServers: deps.iceServers() });
      console.log('Caller peer created');
    } catch (error) {
      console.error('Media permission error:', error);
      deps.setCallError(failureText(error, 'Failed to access microphone'));
      await deps.end(call.id).catch((e: unknown) => console.error('Failed to end call after media error:', e));
      deps.peer.destroy();
      state().reset();
    }
  }

  /** A relayed call event: the state machine first, then this window's own handling. */
  function handleRelayedEvent(message: CallEventMessage, win: CallWindow): void {
    const payload = message.payload ?? {};
    if (payload.conversationId !== win.conversationId) {
      console.log('Call event belongs to a different conversation.');
      return;
    }
    const active = state().activeCall;
    const callId = typeof payload.callId === 'string' ? payload.callId : undefined;
    if (!active && starting && callId) {
      if (message.event === 'call_answered' && payload.answeredBy !== win.currentUserId) starting.answered.add(callId);
      if (CALL_OVER.has(message.event)) starting.over.add(callId);
    }
    handler.handleCallEvent(message, win.currentUserId);
    switch (message.event) {
      case 'call_answered':
        if (active && payload.answeredBy !== win.currentUserId && (!callId || callId === active.id)) void connectCaller(win);
        break;
      case 'call_declined': {
        deps.setOverlay(DECLINED_OVERLAY_TEXT);
        deps.peer.destroy();
        state().setCallState('ended');
        const reset = resetLater(deps.store);
        deps.later(() => {
          reset();
          deps.setOverlay(null);
        }, DECLINED_RESET_MS);
        break;
      }
      case 'call_ended':
      case 'call_missed':
        deps.peer.destroy();
        state().setCallState('ended');
        deps.later(resetLater(deps.store), ENDED_RESET_MS);
        break;
      case 'call_failed':
        deps.peer.destroy();
        // The failure is told once the store has reset (a text set while idle stays), unless a newer call began.
        if (active && (!callId || callId === active.id)) {
          deps.later(() => {
            if (!state().activeCall) deps.setCallError(CONNECTION_FAILED);
          }, ENDED_RESET_MS);
        }
        break;
      default:
        break;
    }
  }

  return {
    startCall,
    closeWindow,
    connectCaller,
    handleRelayedEvent,
    handleSignal,
    announceJoined,
    watchMedia,
    handler,
    dispose: unwatch,
  };
}

/**
 * The conversation window's call flows: listens to the relayed call events while the user and the
 * conversation are known, feeds the call's signals to the peer, and gives the window `startCall`, the call
 * error text and the overlay text. The error text clears whenever the state changes to "idle" or "ended".
 */
export function useCallFlows(conversationId: string | undefined, targetUserId: string | undefined) {
  const { data: currentUser } = useCurrentUser();
  const currentUserId = currentUser?.id;
  const [callError, setCallError] = useState<string | null>(null);
  const [overlay, setOverlay] = useState<string | null>(null);
  const initiate = useInitiateCall();
  const { iceServers } = useIceServers();
  const iceRef = useRef(iceServers);
  iceRef.current = iceServers;
  const win = useRef<CallWindow>({ conversationId, currentUserId, targetUserId });
  win.current = { conversationId, currentUserId, targetUserId };

  const flows = useMemo(
    () =>
      createCallFlows({
        store: useCallStore,
        peer: webrtcService,
        capture: captureMedia,
        iceServers: () => iceRef.current,
        initiate: (id, callType) => initiate.mutateAsync({ conversationId: id, callType }),
        end: endCall,
        fail: failCall,
        sendSignal: (callId, data, target) => relaySignal(callId, win.current.currentUserId, data, target),
        setCallError,
        setOverlay,
        later: (fn, ms) => setTimeout(fn, ms),
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  // The error text clears at the state change itself, so that a text set right after a reset stays.
  useEffect(
    () =>
      useCallStore.subscribe((s, prev) => {
        if (s.callState !== prev.callState && (s.callState === 'idle' || s.callState === 'ended')) setCallError(null);
      }),
    [],
  );
  // A call this window answered gets the same bound for its media as the caller's.
  useEffect(
    () =>
      useCallStore.subscribe((s, prev) => {
        const call = s.activeCall;
        if (call && call.id !== prev.activeCall?.id && call.initiatorId && call.initiatorId !== win.current.currentUserId) flows.watchMedia(call.id);
      }),
    [flows],
  );
  useEffect(() => flows.dispose, [flows]);

  useHostEvent<CallEventMessage>(
    conversationId && currentUserId ? appWide(WINDOW_EVENTS.CALL_EVENTS) : null,
    (payload) => {
      if (payload && typeof payload === 'object') flows.handleRelayedEvent(payload, win.current);
    },
    'call events',
    [conversationId, currentUserId, flows],
  );

  useEndCallOnClose(flows.closeWindow);

  // The channel of the window's call, or of the incoming call that rings in it.
  const activeCallId = useCallStore((s) => s.activeCall?.id);
  const ringingCallId = useRingingCall((s) => s.callId);
  const signalCallId = activeCallId ?? ringingCallId;
  useCallSignaling(signalCallId, (data) => flows.handleSignal(data, win.current), () => flows.announceJoined(win.current));
  // While the call rings, once the window has drawn it: the peer library and the engine's WebRTC stack.
  useEffect(() => {
    if (!signalCallId) return undefined;
    const timer = setTimeout(() => {
      preparePeerLibrary();
      warmUpPeerConnections();
    }, 0);
    return () => clearTimeout(timer);
  }, [signalCallId]);

  const startCall = useCallback(
    (callType: CallType) => {
      // Loads while the capture starts and the call is placed.
      preparePeerLibrary();
      return flows.startCall(win.current, callType);
    },
    [flows],
  );
  return { startCall, callError, overlay, flows };
}

/** Accept and Decline of an incoming call (the live call card). */
export function useIncomingCall(callId: string, callType: CallType, callerId: string) {
  const answer = useAnswerCall();
  const decline = useDeclineCall();
  const { data: currentUser } = useCurrentUser();
  const userId = currentUser?.id;
  const { iceServers } = useIceServers();

  const handleAnswer = useCallback(async () => {
    const store = useCallStore.getState;
    preparePeerLibrary(); // loaded while the call rang, unless that failed
    // The capture comes first: while the call still rings, a refused capture can decline it.
    let stream: MediaStream;
    try {
      stream = await captureMedia(callType);
    } catch (error) {
      console.error('Media permission error:', error);
      await decline.mutateAsync(callId).catch((e: unknown) => console.error('Failed to decline call after media error:', e));
      store().reset();
      return;
    }
    if (windowClosing) {
      // The window closed while the capture started; its close ends the call.
      stopStream(stream);
      return;
    }
    try {
      let call: CallRecord;
      try {
        call = await answer.mutateAsync(callId);
      } catch (error) {
        stopStream(stream);
        throw error;
      }
      if (windowClosing) {
        stopStream(stream);
        return;
      }
      store().setActiveCall(call);
      store().setCallState('connecting');
      store().setLocalStream(stream);
      const toCaller = (data: unknown) =>
        relaySignal(callId, userId, data, callerId).catch((error: unknown) => console.error('Failed to send signal:', error));
      webrtcService.setEventHandlers({
        onSignal: (data) => void toCaller(data),
        onStream: (remote) => {
          store().setRemoteStream(remote);
          store().setCallState('active');
        },
        onConnect: () => store().setCallState('active'),
        onError: (error) => console.error('Peer connection error:', error),
        onClose: () => console.log('Peer connection closed'),
        onIceStateChange: (ice) => store().setIceConnectionState(ice),
      });
      webrtcService.createPeer({ initiator: false, stream, iceServers });
      // Listening with a peer on a channel joined while the call rang: the caller may send its offer now.
      // (A channel still joining says so itself once joined.)
      if (isSignalChannelJoined(callId)) void toCaller(CHANNEL_READY);
      const { data } = await backendClient.auth.getUser();
      if (!data.user) throw new Error('User not authenticated');
    } catch (error) {
      console.error('Failed to answer call:', error);
    }
  }, [answer, decline, userId, callId, callType, callerId, iceServers]);

  const handleDecline = useCallback(() => {
    decline.mutate(callId);
  }, [decline, callId]);

  return { handleAnswer, handleDecline, isAnswering: answer.isPending, isDeclining: decline.isPending };
}

/** End Call of a call in progress: the end request, then the peer goes. */
export function useEndActiveCall() {
  const end = useEndCall();
  const endActive = useCallback(
    async (callId: string) => {
      try {
        await end.mutateAsync(callId);
        webrtcService.destroy();
      } catch {
        // logged by the mutation; the store and the peer stay as they are
      }
    },
    [end],
  );
  return { endActive, isEnding: end.isPending };
}

/** Whether this window is closing: an Accept under way then answers nothing. */
let windowClosing = false;

/**
 * The call a closing window ends: the one it takes part in, or else the incoming one that rings in it, which
 * covers an Accept still capturing or waiting for its answer's reply (the window is not in the call yet).
 */
function callToEndOnClose(): string | null {
  return useCallStore.getState().activeCall?.id ?? useRingingCall.getState().callId;
}

/**
 * A window that closes with a call ringing, being answered or in progress ends the call as End Call does
 * (the caller's ringing call as its cancel, the callee's as its decline, whatever the answer's progress), so
 * that the other party and the server do not keep a call nobody is in. The title bar's close waits for a
 * start under way and for the end request; a close that gives the page no time (the system's) sends it as
 * the page goes.
 */
export function useEndCallOnClose(closeFlows: () => Promise<void> = () => Promise.resolve()) {
  useEffect(() => {
    const release = holdWindowClose(async () => {
      windowClosing = true;
      await closeFlows();
      const callId = callToEndOnClose();
      if (!callId) return;
      try {
        await endCall(callId);
      } finally {
        webrtcService.destroy();
        useCallStore.getState().reset();
      }
    });
    // The engine may run either of the page's last events, or both: the request leaves once per call.
    let sentFor: string | null = null;
    const leaving = () => {
      windowClosing = true;
      const callId = callToEndOnClose();
      if (!callId || sentFor === callId) return;
      sentFor = callId;
      apiPostWhileLeaving(`/api/calls/${encodeURIComponent(callId)}/end`);
    };
    const events = ['beforeunload', 'pagehide'] as const;
    events.forEach((name) => window.addEventListener(name, leaving));
    return () => {
      release();
      events.forEach((name) => window.removeEventListener(name, leaving));
      windowClosing = false;
    };
  }, [closeFlows]);
}
