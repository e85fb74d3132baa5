// How a call runs in a conversation window: start, answer, decline, the caller's connection step and the
// handling of the relayed call events.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useCurrentUser } from '@/lib/auth-hooks';
import { backendClient } from '@/lib/backend-client';
import { WINDOW_EVENTS } from '@/lib/constants';
import { listen } from '@/lib/host/event';
import { useCallStore, type CallRecord, type CallType } from '@/features/calls/call-store';
import { CallEventHandler } from '@/features/calls/call-event-handler';
import { DECLINED_RESET_MS, ENDED_RESET_MS } from '@/features/calls/call-event-handler';
import type { CallEventMessage } from '@/features/calls/call-events';
import { failureText, startCallErrorText } from '@/features/calls/call-logic';
import { useCallSignaling } from '@/features/calls/call-signaling';
import { webrtcService, stopStream, type WebRTCService } from '@/features/calls/webrtc-service';
import {
  endCall,
  sendSignal,
  useAnswerCall,
  useDeclineCall,
  useEndCall,
  useIceServers,
  useInitiateCall,
  useSendSignal,
} from '@/features/calls/calls-api';

export const DECLINED_OVERLAY_TEXT = 'Call declined';

/**
 * The callee's word on the call's signalling channel that it has joined the channel. Broadcasts are not
 * kept for members that join later, so the caller holds its peer's signals until it has heard this.
 */
export const CALLEE_READY = { type: 'ready' } as const;

export function isCalleeReady(data: unknown): boolean {
  return typeof data === 'object' && data !== null && (data as { type?: unknown }).type === CALLEE_READY.type;
}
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

  /** The callee of `callId` has joined its channel: the held signals go out in order, later ones at once. */
  function calleeReady(callId: string): void {
    const box = outboxOf(callId);
    if (box.ready) return;
    box.ready = true;
    for (const { data, target } of box.held.splice(0)) post(callId, data, target);
  }

  /** A signal from the other party: the callee's ready word, or peer data for the peer service. */
  function handleSignal(data: unknown): void {
    if (isCalleeReady(data)) {
      const call = state().activeCall;
      if (call) calleeReady(call.id);
      return;
    }
    deps.peer.signal(data as never);
  }

  /** Once this window has joined the channel of a call it answered, it tells the caller so. */
  function announceJoined(win: CallWindow): void {
    const call = state().activeCall;
    const caller = call?.initiatorId;
    if (!call || !caller || caller === win.currentUserId) return;
    post(call.id, CALLEE_READY, caller);
  }

  async function startCall(win: CallWindow, callType: CallType): Promise<void> {
    if (!win.conversationId || !win.currentUserId) return;
    try {
      const stream = await deps.capture(callType);
      state().setLocalStream(stream);
      const call = await deps.initiate(win.conversationId, callType);
      state().setActiveCall(call);
      state().setCallState('connecting');
      if (!win.targetUserId) throw new Error(NO_PARTICIPANT);
    } catch (error) {
      console.error(`Failed to initiate ${callType} call:`, error);
      deps.setCallError(startCallErrorText(error, callType));
      state().reset();
    }
  }

  /** The caller's connection step, once the other party answered. */
  async function connectCaller(win: CallWindow): Promise<void> {
    const call = state().activeCall;
    if (!call) return;
    const target = win.targetUserId;
    if (!target) {
      console.error('Caller connection step failed:', new Error(NO_PARTICIPANT));
      return;
    }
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
          deps.setCallError('Connection failed');
        },
        onClose: () => console.log('Peer connection closed'),
        onIceStateChange: (ice) => state().setIceConnectionState(ice),
      });
      const stream = await deps.capture(call.callType === 'voice' ? 'voice' : 'video');
      deps.peer.createPeer({ initiator: true, stream, iceServers: deps.iceServers() });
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
    handler.handleCallEvent(message, win.currentUserId);
    switch (message.event) {
      case 'call_answered':
        if (state().activeCall && payload.answeredBy !== win.currentUserId) void connectCaller(win);
        break;
      case 'call_declined':
        deps.setOverlay(DECLINED_OVERLAY_TEXT);
        deps.peer.destroy();
        state().setCallState('ended');
        deps.later(() => {
          state().reset();
          deps.setOverlay(null);
        }, DECLINED_RESET_MS);
        break;
      case 'call_ended':
      case 'call_missed':
        deps.peer.destroy();
        state().setCallState('ended');
        deps.later(() => state().reset(), ENDED_RESET_MS);
        break;
      case 'call_failed':
        deps.peer.destroy();
        break;
      default:
        break;
    }
  }

  return { startCall, connectCaller, handleRelayedEvent, handleSignal, announceJoined, handler };
}

export type CallFlows = ReturnType<typeof createCallFlows>;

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
        sendSignal: (callId, data, target) => sendSignal(callId, 'signal', data, target),
        setCallError,
        setOverlay,
        later: (fn, ms) => setTimeout(fn, ms),
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  const callState = useCallStore((s) => s.callState);
  useEffect(() => {
    if (callState === 'idle' || callState === 'ended') setCallError(null);
  }, [callState]);

  useEffect(() => {
    if (!conversationId || !currentUserId) return undefined;
    let unlisten: (() => void) | null = null;
    let gone = false;
    listen<CallEventMessage>(WINDOW_EVENTS.CALL_EVENTS, (event) => {
      if (event.payload && typeof event.payload === 'object') flows.handleRelayedEvent(event.payload, win.current);
    })
      .then((un) => {
        if (gone) un();
        else unlisten = un;
      })
      .catch((error: unknown) => console.error('Failed to listen for call events:', error));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [conversationId, currentUserId, flows]);

  const activeCallId = useCallStore((s) => s.activeCall?.id);
  useCallSignaling(activeCallId, (data) => flows.handleSignal(data), () => flows.announceJoined(win.current));

  const startCall = useCallback((callType: CallType) => flows.startCall(win.current, callType), [flows]);
  return { startCall, callError, overlay, flows };
}

/** Accept and Decline of an incoming call (the live call card). */
export function useIncomingCall(callId: string, callType: CallType, callerId: string) {
  const answer = useAnswerCall();
  const decline = useDeclineCall();
  const signal = useSendSignal();
  const { iceServers } = useIceServers();

  const handleAnswer = useCallback(async () => {
    const store = useCallStore.getState;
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
    try {
      let call: CallRecord;
      try {
        call = await answer.mutateAsync(callId);
      } catch (error) {
        stopStream(stream);
        throw error;
      }
      store().setActiveCall(call);
      store().setCallState('connecting');
      store().setLocalStream(stream);
      webrtcService.setEventHandlers({
        onSignal: (data) => {
          signal.mutateAsync({ callId, signalType: 'signal', signalData: data, targetUserId: callerId }).catch(() => {});
        },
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
      const { data } = await backendClient.auth.getUser();
      if (!data.user) throw new Error('User not authenticated');
    } catch (error) {
      console.error('Failed to answer call:', error);
    }
  }, [answer, decline, signal, callId, callType, callerId, iceServers]);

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
