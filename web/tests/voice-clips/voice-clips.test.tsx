import { act, fireEvent, render, screen } from '@testing-library/react';
import { invoke } from '@/lib/host/core';
import { readFileBytes } from '@/lib/host/commands';
import { uploadForm, uploadOutcome } from '@/lib/upload';
import { VoiceClipRecorder, clipTotal, formatClipTime, recorderTick } from '@/features/voice-clips';

vi.mock('@/lib/host/core', () => ({ invoke: vi.fn() }));
vi.mock('@/lib/host/commands', () => ({ readFileBytes: vi.fn() }));
vi.mock('@/features/messages', () => ({ messageKeys: { conversation: (id: string) => ['messages', 'conversation', id] } }));
vi.mock('@/lib/api-client', () => ({ getAuthHeaders: vi.fn(async () => ({ Authorization: 'Bearer t' })) }));

describe('recorder arithmetic', () => {
  it.each([
    { elapsed: 0, limit: false, want: { elapsed: 1, stop: false } },
    { elapsed: 58, limit: false, want: { elapsed: 59, stop: false } },
    // The 60th tick stops the recording and keeps 59 s.
    { elapsed: 59, limit: false, want: { elapsed: 59, stop: true } },
    { elapsed: 59, limit: true, want: { elapsed: 60, stop: false } },
  ])('tick after $elapsed s (limit reached: $limit)', ({ elapsed, limit, want }) => {
    expect(recorderTick(elapsed, limit)).toEqual(want);
  });

  it.each([
    [0, '0:00'],
    [7.9, '0:07'],
    [59.99, '0:59'],
    [60, '1:00'],
    [125, '2:05'],
    [Number.NaN, '0:00'],
    [Number.POSITIVE_INFINITY, '0:00'],
  ])('%s s is written %s', (seconds, text) => {
    expect(formatClipTime(seconds)).toBe(text);
  });

  it.each([
    { element: 3.2, message: 5, want: 3.2 },
    { element: 0, message: 5, want: 5 },
    { element: Number.POSITIVE_INFINITY, message: 5, want: 5 },
    { element: undefined, message: 0, want: 0 },
  ])('total length: element $element, message $message', ({ element, message, want }) => {
    expect(clipTotal(element, message)).toBe(want);
  });
});

describe('upload outcome', () => {
  const json = (v: unknown) => JSON.stringify(v);
  it.each([
    { status: 201, body: json({ success: true, data: { message: {} } }), needsData: false, want: { ok: true, data: { message: {} } } },
    { status: 200, body: json({ success: true }), needsData: false, want: { ok: true, data: undefined } },
    { status: 200, body: json({ success: true }), needsData: true, want: { ok: false, error: 'Upload failed' } },
    { status: 200, body: json({ error: 'odd' }), needsData: false, want: { ok: false, error: 'odd' } },
    { status: 200, body: json({ success: false }), needsData: true, want: { ok: false, error: 'Upload failed' } },
    { status: 200, body: '<html>', needsData: false, want: { ok: false, error: 'Failed to parse response' } },
    { status: 413, body: json({ success: false, error: 'File too large' }), needsData: false, want: { ok: false, error: 'File too large' } },
    { status: 409, body: json({ success: false }), needsData: true, want: { ok: false, error: 'Upload failed with status 409' } },
    { status: 500, body: '<html>oops</html>', needsData: false, want: { ok: false, error: 'Upload failed with status 500' } },
  ])('$status $body (data needed: $needsData)', ({ status, body, needsData, want }) => {
    expect(uploadOutcome(status, body, needsData)).toEqual(want);
  });

  // A stand-in for the web view's request object: the test decides how each request ends.
  class FakeXhr {
    static last: FakeXhr;
    upload: { onprogress?: (e: { lengthComputable: boolean; loaded: number; total: number }) => void } = {};
    headers: Record<string, string> = {};
    status = 0;
    responseText = '';
    onload?: () => void;
    onerror?: () => void;
    onabort?: () => void;
    url = '';
    sent: unknown;
    constructor() {
      FakeXhr.last = this;
    }
    open(_method: string, url: string) {
      this.url = url;
    }
    setRequestHeader(name: string, value: string) {
      this.headers[name] = value;
    }
    send(body: unknown) {
      this.sent = body;
    }
    abort() {
      this.onabort?.();
    }
  }
  beforeEach(() => vi.stubGlobal('XMLHttpRequest', FakeXhr));
  afterEach(() => vi.unstubAllGlobals());

  it('reports progress only with a known total, and ends in the table texts for network failures and aborts', async () => {
    const progress = vi.fn();
    const controller = new AbortController();
    const running = uploadForm('/api/files/upload', new FormData(), { onProgress: progress, signal: controller.signal, needsData: true });
    await vi.waitFor(() => expect(FakeXhr.last?.sent).toBeDefined());
    expect(FakeXhr.last.url).toBe('http://127.0.0.1:8787/api/files/upload');
    expect(FakeXhr.last.headers).toEqual({ Authorization: 'Bearer t' });
    FakeXhr.last.upload.onprogress?.({ lengthComputable: false, loaded: 5, total: 0 });
    FakeXhr.last.upload.onprogress?.({ lengthComputable: true, loaded: 1, total: 3 });
    expect(progress.mock.calls).toEqual([[(1 / 3) * 100]]);
    controller.abort();
    await expect(running).rejects.toThrow('Upload cancelled');

    const failing = uploadForm('/api/messages/voice-clip', new FormData());
    await vi.waitFor(() => expect(FakeXhr.last?.url).toContain('voice-clip'));
    FakeXhr.last.onerror?.();
    await expect(failing).rejects.toThrow('Network error during upload');
  });
});

describe('VoiceClipRecorder', () => {
  const host = vi.mocked(invoke);
  const read = vi.mocked(readFileBytes);
  beforeEach(() => {
    vi.useFakeTimers();
    host.mockReset();
    host.mockImplementation(async (command: string) => (command.endsWith('stop_recording') ? '/rec/1.wav' : null) as never);
    read.mockReset();
    read.mockResolvedValue(new Uint8Array([82, 73, 70, 70]));
    URL.createObjectURL = vi.fn(() => 'blob:clip');
    URL.revokeObjectURL = vi.fn();
  });
  afterEach(() => vi.useRealTimers());

  function renderRecorder() {
    const onSend = vi.fn(async () => undefined);
    const onCancel = vi.fn();
    const view = render(
      <VoiceClipRecorder
        onSend={onSend}
        onCancel={onCancel}
        renderSend={(onClick) => (
          <button type="button" onClick={onClick}>
            Send
          </button>
        )}
      />,
    );
    return { onSend, onCancel, ...view };
  }
  const commands = () => host.mock.calls.map((c) => c[0]);

  it('stops by itself on the 60th tick and sends 59 seconds; Send while recording does nothing', async () => {
    const { onSend } = renderRecorder();
    await act(() => vi.advanceTimersByTimeAsync(0));
    // A recording left running is stopped first.
    expect(commands()).toEqual(['plugin:mic-recorder|stop_recording', 'plugin:mic-recorder|start_recording']);
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(screen.getByTestId('clip-elapsed')).toHaveTextContent('0:30');
    fireEvent.click(screen.getByText('Send'));
    expect(onSend).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(29_000));
    expect(screen.getByTestId('clip-elapsed')).toHaveTextContent('0:59');
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(read).toHaveBeenCalledWith('/rec/1.wav');
    expect(screen.getByText('Cancel')).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(commands().filter((c) => c.endsWith('stop_recording'))).toHaveLength(2);
    fireEvent.click(screen.getByText('Send'));
    expect(onSend).toHaveBeenCalledWith(expect.any(Blob), 59);
  });

  it('Stop after 12.4 s sends 12; going away releases the clip and sends stop', async () => {
    const { onSend, unmount } = renderRecorder();
    await act(() => vi.advanceTimersByTimeAsync(12_400));
    await act(async () => {
      fireEvent.click(screen.getByText('Stop'));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(screen.getByTestId('clip-time')).toHaveTextContent('0:00 / 0:00');
    fireEvent.click(screen.getByText('Send'));
    expect(onSend).toHaveBeenCalledWith(expect.any(Blob), 12);
    const before = commands().length;
    unmount();
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:clip');
    expect(commands().slice(before)).toEqual(['plugin:mic-recorder|stop_recording']);
  });

  // What claims a recording: the pulsing dot, "Recording...", the time, the bar and Stop.
  const claimsRecording = () => {
    const panel = screen.getByTestId('voice-recorder');
    return (
      panel.textContent!.includes('Recording...') ||
      !!screen.queryByTestId('clip-elapsed') ||
      !!screen.queryByTestId('clip-bar') ||
      !!screen.queryByText('Stop') ||
      !!panel.querySelector('.animate-pulse')
    );
  };

  it.each([
    ['granted', null],
    ['refused', 'another window is recording a voice clip'],
  ])('while the host has not answered the start, nothing claims a recording (start %s)', async (_name, refusal) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let answer!: () => void;
    host.mockImplementation(async (command: string) => {
      if (command.endsWith('stop_recording')) throw 'no recording is under way';
      await new Promise<void>((resolve) => (answer = resolve));
      if (refusal) throw refusal;
      return null as never;
    });
    renderRecorder();
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(claimsRecording()).toBe(false);
    expect(screen.getByTestId('recorder-starting')).toBeInTheDocument();
    await act(async () => {
      answer();
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(claimsRecording()).toBe(!refusal);
    if (refusal) expect(screen.getByRole('alert')).toHaveTextContent(`Failed to start recording: ${refusal}`);
    else expect(screen.getByTestId('clip-elapsed')).toHaveTextContent('0:00');
  });

  it('a refused start shows only its text and Cancel, which closes the panel; no timer runs', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    host.mockImplementation(async (command: string) => {
      if (command.endsWith('start_recording')) throw 'another window is recording a voice clip';
      throw 'no recording is under way';
    });
    const { onCancel } = renderRecorder();
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(screen.getByRole('alert')).toHaveTextContent('Failed to start recording: another window is recording a voice clip');
    expect(error).toHaveBeenCalledWith('Failed to start recording:', expect.any(Error));
    // Nothing claims a recording: no pulsing dot, no "Recording...", no time, no bar, no Stop.
    const panel = screen.getByTestId('voice-recorder');
    expect(panel).not.toHaveTextContent('Recording...');
    expect(screen.queryByTestId('clip-elapsed')).toBeNull();
    expect(screen.queryByTestId('clip-bar')).toBeNull();
    expect(screen.queryByText('Stop')).toBeNull();
    expect(panel.querySelector('.animate-pulse')).toBeNull();
    fireEvent.click(screen.getByText('Cancel'));
    expect(onCancel).toHaveBeenCalledTimes(1);
    error.mockRestore();
  });
});
