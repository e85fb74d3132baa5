import type SimplePeer from 'simple-peer';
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

// The peer library (about 100 KiB with its stream modules) is not part of the page's start: it is loaded
// when a call starts or rings, and a peer made before it is in waits for it.
let peerLibrary: PeerFactory | null = null;
let peerLibraryLoad: Promise<PeerFactory> | null = null;

/** Loads the peer library, once per page (again after a failed load); the calls' flows start it early. */
export function loadPeerLibrary(): Promise<PeerFactory> {
  if (peerLibrary) return Promise.resolve(peerLibrary);
  peerLibraryLoad ??= import('@/features/calls/peer-library').then(
    ({ default: Peer }) => {
      peerLibrary = (options) => new Peer(options);
      return peerLibrary;
    },
    (error: unknown) => {
      peerLibraryLoad = null;
      throw error;
    },
  );
  return peerLibraryLoad;
}

/** Starts loading the peer library ahead of the call's peer; a failure is met again, and told, by the peer. */
export function preparePeerLibrary(): void {
  loadPeerLibrary().catch(() => undefined);
}

/** One peer connection of this window with its media, over simple-peer in trickle mode. */
export class WebRTCService {
  peer: SimplePeer.Instance | null = null;
  localStream: MediaStream | null = null;
  remoteStream: MediaStream | null = null;
  eventHandlers: PeerEventHandlers = {};
  /** Signals that came while the peer waited for its library, handed to it once it exists. */
  private waiting: Array<SignalData | string> | null = null;
  /** Counts the peers asked for and the releases, so that a peer still loading knows it was superseded. */
  private generation = 0;

  /** `makePeer` replaces the peer library (tests). */
  constructor(private readonly makePeer: PeerFactory | null = null) {}

  /**
   * Makes the window's peer, releasing the one before. The peer exists at once when the library is in;
   * otherwise it is made once the library has loaded, and signals given meanwhile go to it in order. A
   * release (or a newer peer) before then makes it nothing; a library that cannot load is the peer's error.
   */
  createPeer({ initiator, stream, iceServers }: CreatePeerOptions): void {
    this.releasePeer();
    this.localStream = stream;
    const options: SimplePeer.Options = { initiator, stream, trickle: true, config: { iceServers: peerIceServers(iceServers) } };
    const factory = this.makePeer ?? peerLibrary;
    if (factory) {
      this.attach(factory(options));
      return;
    }
    const generation = this.generation;
    this.waiting = [];
    loadPeerLibrary().then(
      (make) => {
        if (generation === this.generation) this.attach(make(options));
      },
      (error: unknown) => {
        if (generation !== this.generation) return;
        this.waiting = null;
        console.error('Failed to load the peer library:', error);
        this.eventHandlers.onError?.(error instanceof Error ? error : new Error(String(error)));
      },
    );
  }

  private attach(peer: SimplePeer.Instance): void {
    this.peer = peer;
    this.setupEventListeners();
    const waiting = this.waiting ?? [];
    this.waiting = null;
    for (const data of waiting) this.signal(data);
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
    if (this.waiting) {
      this.waiting.push(data);
      return;
    }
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
    this.generation += 1;
    this.waiting = null;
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
