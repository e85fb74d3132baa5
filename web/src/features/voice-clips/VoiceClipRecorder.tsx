import { useEffect, useRef, useState, type ReactNode } from 'react';
import {
  MAX_VOICE_CLIP_SECONDS,
  abandonRecording,
  formatClipTime,
  recorderTick,
  releaseClip,
  startRecording,
  stopRecording,
} from '@/features/voice-clips/voice-recorder';

const PIXEL_FONT = { fontFamily: '"Pixelated MS Sans Serif", Tahoma, Arial, sans-serif' } as const;

export interface VoiceClipRecorderProps {
  /** Sends the clip with its elapsed seconds; resolves when it was sent (the panel then closes). */
  onSend: (clip: Blob, duration: number) => Promise<void>;
  onCancel: () => void;
  /** Draws the Send button beside the panel (always with the enabled look); its click sends the clip, if any. */
  renderSend: (onClick: () => void) => ReactNode;
}

function Bar({ fraction, fill }: { fraction: number; fill: string }) {
  const width = Math.max(0, Math.min(1, Number.isFinite(fraction) ? fraction : 0)) * 100;
  return (
    <div className="flex-1 bg-white" style={{ height: 8, border: '1px solid #000' }} data-testid="clip-bar">
      <div style={{ width: `${width}%`, height: '100%', backgroundColor: fill }} />
    </div>
  );
}

const button = { minWidth: 0, minHeight: 0, boxShadow: 'none', ...PIXEL_FONT } as const;

/** The recorder in the composer: records one clip from the host's microphone, lets the user hear it and send it. */
export function VoiceClipRecorder({ onSend, onCancel, renderSend }: VoiceClipRecorderProps) {
  // "starting" until the host has begun the recording: nothing claims a recording that may yet be refused.
  const [phase, setPhase] = useState<'starting' | 'recording' | 'stopped'>('starting');
  const [elapsed, setElapsed] = useState(0);
  const [clip, setClip] = useState<{ blob: Blob; blobUrl: string } | null>(null);
  const [startError, setStartError] = useState<string | null>(null);
  const [playing, setPlaying] = useState(false);
  const [current, setCurrent] = useState(0);
  const [duration, setDuration] = useState(0);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  const elapsedRef = useRef(0);
  const limitReached = useRef(false);
  const stopping = useRef(false);
  const clipUrl = useRef<string | null>(null);
  const preview = useRef<HTMLAudioElement | null>(null);
  const gone = useRef(false);

  const clearTimer = () => {
    if (timer.current) clearInterval(timer.current);
    timer.current = null;
  };

  const stop = async () => {
    if (stopping.current || phase !== 'recording') return;
    stopping.current = true;
    clearTimer();
    try {
      const result = await stopRecording();
      if (gone.current) {
        releaseClip(result.blobUrl);
        return;
      }
      clipUrl.current = result.blobUrl;
      setClip(result);
      setPhase('stopped');
      const audio = new Audio(result.blobUrl);
      audio.onloadedmetadata = () => setDuration(audio.duration);
      audio.ontimeupdate = () => setCurrent(audio.currentTime);
      audio.onended = () => {
        setPlaying(false);
        setCurrent(0);
      };
      preview.current = audio;
    } catch (error) {
      console.error('Failed to stop recording:', error);
    }
  };
  const stopRef = useRef(stop);
  stopRef.current = stop;

  useEffect(() => {
    gone.current = false;
    let cancelled = false;
    startRecording()
      .then(() => {
        if (cancelled) return;
        setPhase('recording');
        timer.current = setInterval(() => {
          const tick = recorderTick(elapsedRef.current, limitReached.current);
          if (tick.stop) {
            limitReached.current = true;
            void stopRef.current();
            return;
          }
          elapsedRef.current = tick.elapsed;
          setElapsed(tick.elapsed);
        }, 1000);
      })
      .catch((error: unknown) => {
        console.error('Failed to start recording:', error);
        if (!cancelled) setStartError(error instanceof Error ? error.message : String(error));
      });
    return () => {
      cancelled = true;
      gone.current = true;
      clearTimer();
      preview.current?.pause();
      preview.current = null;
      releaseClip(clipUrl.current);
      clipUrl.current = null;
      abandonRecording();
    };
  }, []);

  const togglePlay = () => {
    const audio = preview.current;
    if (!audio) return;
    if (playing) audio.pause();
    else void audio.play().catch((error: unknown) => console.error('Failed to play voice clip:', error));
    setPlaying(!playing);
  };

  const send = () => {
    if (!clip) return;
    onSend(clip.blob, elapsedRef.current).catch((error: unknown) => console.error('Failed to send voice clip:', error));
  };

  return (
    <div className="flex gap-1 p-1" style={{ height: 64 }} data-testid="voice-recorder">
      <div
        className="flex-1 min-w-0 flex items-center gap-2 px-2"
        style={{ backgroundColor: '#E6ECF9', border: '1px solid #7FA8D1', ...PIXEL_FONT }}
      >
        {startError ? (
          // A refused start (another window records, no input device) records nothing: only why, and a way out.
          <>
            <span className="flex-1 min-w-0 text-red-600 truncate" role="alert" title={startError}>
              {startError}
            </span>
            <button type="button" className="px-2 cursor-pointer" style={button} onClick={onCancel}>
              Cancel
            </button>
          </>
        ) : phase === 'starting' ? (
          <span className="flex-1 min-w-0 text-gray-600 truncate" data-testid="recorder-starting">
            Starting the recorder...
          </span>
        ) : phase === 'recording' ? (
          <>
            <span className="inline-block rounded-full animate-pulse" style={{ width: 10, height: 10, backgroundColor: '#E81123' }} />
            <span>Recording...</span>
            <span data-testid="clip-elapsed">{formatClipTime(elapsed)}</span>
            <Bar fraction={elapsed / MAX_VOICE_CLIP_SECONDS} fill="#22B14C" />
            <button
              type="button"
              className="px-2 border-0 cursor-pointer"
              // The whole background: the XP button's gradient is a background image over any colour.
              style={{ ...button, color: '#FFFFFF', background: '#31497C' }}
              onClick={() => void stop()}
            >
              Stop
            </button>
          </>
        ) : (
          <>
            <button
              type="button"
              aria-label={playing ? 'Pause' : 'Play'}
              className="px-1 bg-transparent border-0 cursor-pointer"
              style={button}
              onClick={togglePlay}
            >
              {playing ? '⏸' : '▶'}
            </button>
            <span data-testid="clip-time">
              {formatClipTime(current)} / {formatClipTime(duration)}
            </span>
            <Bar fraction={duration > 0 ? current / duration : 0} fill="#31497C" />
            <button type="button" className="px-2 cursor-pointer" style={button} onClick={onCancel}>
              Cancel
            </button>
          </>
        )}
      </div>
      {renderSend(send)}
    </div>
  );
}
