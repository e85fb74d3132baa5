// The peer library with the Node globals it expects, in a module of its own: pages load it only once a call
// starts or rings (see loadPeerLibrary in webrtc-service).
import '@/features/calls/node-shims';
import SimplePeer from 'simple-peer';

export default SimplePeer;
