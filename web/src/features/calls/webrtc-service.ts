import '@/features/calls/node-shims';
import SimplePeer from 'simple-peer';
import { STUN_FALLBACK_URL } from '@/lib/config';

export type SignalData = SimplePeer.SignalData;

export interface PeerEventHandlers {
  onSignal?: (data: SignalData) => void;
  onStream?: (stream: MediaStream) => void;
  onConnect?: () => void;
  onError?: (error: Error) => void;
  onClose?: () => void;
  onIceStateChange?: (state: RTCIceConnectionState | string) => void;
}

export interface CreatePeerOptions {
  initiator: boolean;
  stream: MediaStream;
  iceServers?: RTCIceServer[] | null;
}

/** The peer's ICE servers: the given list when it has entries, else the one public STUN server. */
export function peerIceServers(iceServers: RTCIceServer[] | null | undefined): RTCIceServer[] {
  return Array.isArray(iceServers) && iceServers.length > 0 ? iceServers : [{ urls: STUN_FALLBACK_URL }];
}

export function stopStream(stream: MediaStream | null | undefined): void {
  stream?.getTracks().forEach((track) => track.stop());
}

let warmed = false;

/**
 * Has the engine set up its WebRTC stack ahead of the call's own peer: the first peer connection of a page
 * pays for that set-up (seconds on a busy machine), so a window does it while its call rings, and the
 * answered call's peer does not wait for it. Once per page; the throwaway connection is closed at once.
 */
export function warmUpPeerConnections(): void {
  if (warmed || typeof RTCPeerConnection === 'undefined') return;
  warmed = true;
  try {
    new RTCPeerConnection().close();
  } catch (error) {
    console.warn('Could not prepare peer connections:', error);
  }
}

type PeerFactory = (options: SimplePeer.Options) => SimplePeer.Instance;

/** One peer connection of this window with its media, over simple-peer in trickle mode. */
export class WebRTCService {
  peer: SimplePeer.Instance | null = null;
  localStream: MediaStream | null = null;
  remoteStream: MediaStream | null = null;
  eventHandlers: PeerEventHandlers = {};

  constructor(private readonly makePeer: PeerFactory = (options) => new SimplePeer(options)) {}

  createPeer({ initiator, stream, iceServers }: CreatePeerOptions): SimplePeer.Instance {
    this.releasePeer();
    this.localStream = stream;
    this.peer = this.makePeer({
      initiator,
      stream,
      trickle: true,
      config: { iceServers: peerIceServers(iceServers) },
    });
    this.setupEventListeners();
    return this.peer;
  }

  setupEventListeners(): void {
    const peer = this.peer;
    if (!peer) throw new Error('Peer instance not initialized');
    peer.on('signal', (data: SignalData) => this.eventHandlers.onSignal?.(data));
    peer.on('stream', (stream: MediaStream) => {
      this.remoteStream = stream;
      this.eventHandlers.onStream?.(stream);
    });
    peer.on('connect', () => this.eventHandlers.onConnect?.());
    peer.on('error', (error: Error) => this.eventHandlers.onError?.(error));
    peer.on('close', () => this.eventHandlers.onClose?.());
    // The underlying connection's ICE connection state, at every change.
    peer.on('iceStateChange', (state: RTCIceConnectionState) => this.eventHandlers.onIceStateChange?.(state));
  }

  setEventHandlers(handlers: PeerEventHandlers): void {
    this.eventHandlers = handlers;
  }

  signal(data: SignalData | string): void {
    if (!this.peer) {
      console.warn('Cannot signal: peer not initialized');
      return;
    }
    try {
      this.peer.signal(data);
    } catch (error) {
      console.error('Error signaling peer:', error);
    }
  }

  destroy(): void {
    this.releasePeer();
    this.eventHandlers = {};
  }

  toggleMute(muted: boolean): boolean {
    return setTracks(this.localStream, 'audio', !muted, 'Cannot toggle mute: no local audio track');
  }

  toggleRemoteMute(muted: boolean): boolean {
    return setTracks(this.remoteStream, 'audio', !muted, 'Cannot toggle remote mute: no remote audio track');
  }

  toggleCamera(off: boolean): boolean {
    return setTracks(this.localStream, 'video', !off, 'Cannot toggle camera: no local video track');
  }

  getPeer() {
    return this.peer;
  }
  getLocalStream() {
    return this.localStream;
  }
  getRemoteStream() {
    return this.remoteStream;
  }
  isConnected(): boolean {
    return this.peer !== null;
  }

  /** Destroys the peer and stops both streams; the event handlers stay. */
  private releasePeer(): void {
    const peer = this.peer;
    this.peer = null;
    if (peer) {
      try {
        peer.destroy();
      } catch (error) {
        console.error('Error destroying peer:', error);
      }
    }
    stopStream(this.localStream);
    stopStream(this.remoteStream);
    this.localStream = null;
    this.remoteStream = null;
  }
}

function setTracks(stream: MediaStream | null, kind: 'audio' | 'video', enabled: boolean, warning: string): boolean {
  const tracks = kind === 'audio' ? stream?.getAudioTracks() : stream?.getVideoTracks();
  if (!tracks || tracks.length === 0) {
    console.warn(warning);
    return false;
  }
  tracks.forEach((track) => {
    track.enabled = enabled;
  });
  return true;
}

export const webrtcService = new WebRTCService();
