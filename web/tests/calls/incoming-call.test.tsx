// Accept and Decline of an incoming call, against a stubbed server and capture.
import { act, renderHook } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { initialCallFields, useCallStore, useIncomingCall, webrtcService } from '@/features/calls';
import { useEndCallOnClose } from '@/features/calls/call-flows';
import { useRingingCall } from '@/features/calls/call-signaling';
import { runCloseHolds } from '@/lib/window/close-holds';
import { fakeStream } from './fakes';

const posts: string[] = [];
const leavingPosts: string[] = [];
// Set to hold the next answer's reply until `releaseAnswer` runs.
let holdAnswer = false;
let releaseAnswer: (() => void) | null = null;
vi.mock('@/lib/api-client', () => ({
  apiPostWhileLeaving: vi.fn((path: string) => leavingPosts.push(path)),
  apiGet: vi.fn(async () => ({ success: true, data: { iceServers: [] } })),
  apiPost: vi.fn(async (path: string) => {
    posts.push(path);
    if (holdAnswer && path.endsWith('answer')) {
      holdAnswer = false;
      await new Promise<void>((resolve) => (releaseAnswer = resolve));
      releaseAnswer = null;
    }
    return { success: true, data: { call: { id: 'k1', callType: 'video', status: path.endsWith('answer') ? 'active' : 'declined' } } };
  }),
}));
vi.mock('@/lib/backend-client', () => ({
  backendClient: { auth: { getUser: vi.fn(async () => ({ data: { user: { id: 'me' } } })) }, channel: vi.fn(), removeChannel: vi.fn() },
}));

const getUserMedia = vi.fn();
Object.defineProperty(navigator, 'mediaDevices', { value: { getUserMedia }, configurable: true });

function hook() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  return renderHook(() => useIncomingCall('k1', 'video', 'caller'), { wrapper });
}

beforeEach(() => {
  posts.length = 0;
  leavingPosts.length = 0;
  useRingingCall.setState({ callId: null });
  useCallStore.setState({ ...initialCallFields, callState: 'ringing' });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

it('Accept answers, keeps the capture and makes the non-initiator peer', async () => {
  const stream = fakeStream();
  getUserMedia.mockResolvedValueOnce(stream);
  const createPeer = vi.spyOn(webrtcService, 'createPeer').mockImplementation(() => ({}) as never);
  const { result } = hook();
  await act(() => result.current.handleAnswer());
  expect(getUserMedia).toHaveBeenCalledWith({
    audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
    video: { width: 640, height: 480, frameRate: 15 },
  });
  expect(posts).toEqual(['/api/calls/k1/answer']);
  expect(useCallStore.getState()).toMatchObject({ callState: 'connecting', localStream: stream, activeCall: { id: 'k1' } });
  expect(createPeer).toHaveBeenCalledWith({ initiator: false, stream, iceServers: [] });
});

it('a refused capture declines the still ringing call and resets', async () => {
  getUserMedia.mockRejectedValueOnce(Object.assign(new Error('Permission denied'), { name: 'NotAllowedError' }));
  const createPeer = vi.spyOn(webrtcService, 'createPeer');
  const { result } = hook();
  await act(() => result.current.handleAnswer());
  expect(posts).toEqual(['/api/calls/k1/decline']);
  expect(createPeer).not.toHaveBeenCalled();
  expect({ ...useCallStore.getState() }).toMatchObject(initialCallFields);
});

it('Decline resets the store once the server accepted it', async () => {
  const { result } = hook();
  act(() => result.current.handleDecline());
  await vi.waitFor(() => expect(useCallStore.getState().callState).toBe('idle'));
  expect(posts).toEqual(['/api/calls/k1/decline']);
});

describe('closing the window during a call', () => {
  const CALL = { id: 'k1', callType: 'video' as const, initiatorId: 'me', status: 'active' };

  it('the title bar\'s close ends the call first and resets the window', async () => {
    const { unmount } = renderHook(() => useEndCallOnClose());
    const destroy = vi.spyOn(webrtcService, 'destroy');
    useCallStore.setState({ ...initialCallFields, activeCall: CALL, callState: 'active' });
    await runCloseHolds();
    expect(posts).toEqual(['/api/calls/k1/end']);
    expect(destroy).toHaveBeenCalled();
    expect(useCallStore.getState().activeCall).toBeNull();
    // Without a call, a close sends nothing.
    await runCloseHolds();
    expect(posts).toHaveLength(1);
    unmount();
  });

  // The callee's incoming call, ringing in the window, and the steps of an Accept the close may come in.
  const closings: Array<[string, 'ringing' | 'capturing' | 'answering']> = [
    ['while the call rings', 'ringing'],
    ['right after Accept, while the capture starts', 'capturing'],
    ["after Accept, while the answer's reply is awaited", 'answering'],
  ];
  it.each(closings)("the title bar's close %s ends the call and no peer is made", async (_name, step) => {
    useRingingCall.setState({ callId: 'k1' });
    const closing = renderHook(() => useEndCallOnClose());
    const createPeer = vi.spyOn(webrtcService, 'createPeer').mockImplementation(() => ({}) as never);
    const stream = fakeStream();
    let captured!: (s: MediaStream) => void;
    if (step !== 'ringing') getUserMedia.mockImplementationOnce(() => new Promise((resolve) => (captured = resolve)));
    const { result } = hook();
    let answered: Promise<void> = Promise.resolve();
    if (step !== 'ringing') answered = act(() => result.current.handleAnswer());
    if (step === 'answering') {
      holdAnswer = true;
      captured(stream as unknown as MediaStream);
      await vi.waitFor(() => expect(posts).toEqual(['/api/calls/k1/answer']));
    }
    await runCloseHolds();
    if (step === 'capturing') captured(stream as unknown as MediaStream);
    releaseAnswer?.();
    await answered;
    expect(posts.filter((p) => p.endsWith('/end'))).toEqual(['/api/calls/k1/end']);
    expect(posts).not.toContain('/api/calls/k1/decline');
    if (step === 'capturing') expect(posts).not.toContain('/api/calls/k1/answer');
    expect(createPeer).not.toHaveBeenCalled();
    if (step !== 'ringing') expect(stream.tracks.every((t) => t.stop.mock.calls.length > 0)).toBe(true);
    expect(useCallStore.getState().activeCall).toBeNull();
    closing.unmount();
  });

  it.each([['beforeunload'], ['pagehide']])('a page that goes away (%s) sends the end request once as it goes', (name) => {
    const { unmount } = renderHook(() => useEndCallOnClose());
    useCallStore.setState({ ...initialCallFields, activeCall: CALL, callState: 'connecting' });
    window.dispatchEvent(new Event(name));
    window.dispatchEvent(new Event('pagehide'));
    expect(leavingPosts).toEqual(['/api/calls/k1/end']);
    unmount();
    useCallStore.setState({ ...initialCallFields, activeCall: { ...CALL, id: 'k2' } });
    window.dispatchEvent(new Event(name));
    expect(leavingPosts).toHaveLength(1);
    // An incoming call that rings (or is being accepted) in a page that goes away ends the same way.
    const again = renderHook(() => useEndCallOnClose());
    useCallStore.setState({ ...initialCallFields });
    useRingingCall.setState({ callId: 'k3' });
    window.dispatchEvent(new Event(name));
    expect(leavingPosts).toEqual(['/api/calls/k1/end', '/api/calls/k3/end']);
    again.unmount();
  });
});
