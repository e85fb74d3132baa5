import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { formatClipTime } from '@/features/voice-clips/voice-recorder';

const PIXEL_FONT = { fontFamily: '"Pixelated MS Sans Serif", Tahoma, Arial, sans-serif' } as const;

/** The length the player shows: the audio's own when known and not zero, else the message's, else 0. */
export function clipTotal(elementDuration: number | undefined, messageDuration: number | undefined): number {
  if (elementDuration !== undefined && Number.isFinite(elementDuration) && elementDuration > 0) return elementDuration;
  return messageDuration && Number.isFinite(messageDuration) ? messageDuration : 0;
}

/** Plays a voice clip message in the message list. */
export function VoiceClipPlayer({ voiceClipUrl, duration = 0 }: { voiceClipUrl: string; duration?: number }) {
  const [playing, setPlaying] = useState(false);
  const [current, setCurrent] = useState(0);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [ownDuration, setOwnDuration] = useState<number | undefined>(undefined);
  const audio = useRef<HTMLAudioElement | null>(null);

  useEffect(() => {
    const element = new Audio(voiceClipUrl);
    element.preload = 'auto';
    setLoading(true);
    setError(null);
    setPlaying(false);
    setCurrent(0);
    element.oncanplay = () => setLoading(false);
    element.ondurationchange = () => setOwnDuration(element.duration);
    element.onloadedmetadata = () => setOwnDuration(element.duration);
    element.ontimeupdate = () => setCurrent(element.currentTime);
    element.onended = () => {
      setPlaying(false);
      setCurrent(0);
    };
    element.onerror = () => {
      setError('Failed to load voice clip');
      setLoading(false);
    };
    audio.current = element;
    return () => {
      element.pause();
      element.oncanplay = element.ondurationchange = element.onloadedmetadata = null;
      element.ontimeupdate = element.onended = element.onerror = null;
      audio.current = null;
    };
  }, [voiceClipUrl]);

  const total = clipTotal(ownDuration, duration);

  const toggle = () => {
    const element = audio.current;
    if (!element) return;
    if (playing) {
      element.pause();
      setPlaying(false);
      return;
    }
    element
      .play()
      .then(() => setPlaying(true))
      .catch(() => setError('Failed to play audio'));
  };

  const seek = (event: MouseEvent<HTMLDivElement>) => {
    const element = audio.current;
    if (!element || !Number.isFinite(element.duration)) return;
    const box = event.currentTarget.getBoundingClientRect();
    if (box.width <= 0) return;
    element.currentTime = ((event.clientX - box.left) / box.width) * element.duration;
  };

  if (error) {
    return (
      <span className="text-red-600" style={PIXEL_FONT} data-testid="voice-clip-player">
        {error}
      </span>
    );
  }
  const fraction = total > 0 ? Math.min(1, current / total) : 0;
  return (
    <div className="inline-flex items-center gap-2" style={{ ...PIXEL_FONT, minWidth: 200 }} data-testid="voice-clip-player">
      <button
        type="button"
        title={loading ? undefined : playing ? 'Pause' : 'Play'}
        aria-label={loading ? 'Loading' : playing ? 'Pause' : 'Play'}
        className="px-1 bg-transparent border-0 cursor-pointer"
        style={{ minWidth: 0, minHeight: 0, boxShadow: 'none' }}
        onClick={toggle}
      >
        {loading ? '⟳' : playing ? '⏸' : '▶'}
      </button>
      <div className="flex-1 cursor-pointer" style={{ height: 4, backgroundColor: '#7FA8D1', minWidth: 80 }} onClick={seek}>
        <div style={{ width: `${fraction * 100}%`, height: '100%', backgroundColor: '#31497C' }} />
      </div>
      <span data-testid="voice-clip-time">
        {formatClipTime(current)} / {formatClipTime(total)}
      </span>
      <span>♪</span>
    </div>
  );
}
