import { create } from 'zustand';
import { stopStream, webrtcService } from '@/features/calls/webrtc-service';

export type CallType = 'voice' | 'video';
export type CallState = 'idle' | 'ringing' | 'connecting' | 'active' | 'ended';

/** The server's call record, kept whole. */
export interface CallRecord {
  id: string;
  callType: CallType;
  conversationId?: string;
  initiatorId?: string;
  status?: string;
  [field: string]: unknown;
}

interface CallFields {
  activeCall: CallRecord | null;
  callState: CallState;
  localStream: MediaStream | null;
  remoteStream: MediaStream | null;
  isMuted: boolean;
  isRemoteMuted: boolean;
  isCameraOff: boolean;
  iceConnectionState: string;
}

export interface CallStore extends CallFields {
  setActiveCall: (call: CallRecord | null) => void;
  setCallState: (state: CallState) => void;
  setLocalStream: (stream: MediaStream | null) => void;
  setRemoteStream: (stream: MediaStream | null) => void;
  setIceConnectionState: (state: string) => void;
  toggleMute: () => void;
  toggleRemoteMute: () => void;
  toggleCamera: () => void;
  reset: () => void;
}

export const initialCallFields: Readonly<CallFields> = Object.freeze({
  activeCall: null,
  callState: 'idle',
  localStream: null,
  remoteStream: null,
  isMuted: false,
  isRemoteMuted: false,
  isCameraOff: false,
  iceConnectionState: 'new',
});

/** This window's call: one per page. */
export const useCallStore = create<CallStore>((set, get) => ({
  ...initialCallFields,
  setActiveCall: (activeCall) => set({ activeCall }),
  setCallState: (callState) => set({ callState }),
  setLocalStream: (localStream) => set({ localStream }),
  setRemoteStream: (remoteStream) => set({ remoteStream }),
  setIceConnectionState: (iceConnectionState) => set({ iceConnectionState }),
  toggleMute: () => {
    const next = !get().isMuted;
    if (webrtcService.toggleMute(next)) set({ isMuted: next });
  },
  toggleRemoteMute: () => {
    const next = !get().isRemoteMuted;
    if (webrtcService.toggleRemoteMute(next)) set({ isRemoteMuted: next });
  },
  toggleCamera: () => {
    const next = !get().isCameraOff;
    if (webrtcService.toggleCamera(next)) set({ isCameraOff: next });
  },
  reset: () => {
    const { localStream, remoteStream } = get();
    stopStream(localStream);
    stopStream(remoteStream);
    set({ ...initialCallFields });
  },
}));

/** True while this window takes part in a call. */
export const useIsInCall = () => useCallStore((s) => s.activeCall !== null);
