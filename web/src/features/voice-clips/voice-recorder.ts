// The host's microphone recorder, as the conversation window uses it: one recording at a time for the whole
// program, written to a WAV file that the page reads back.
import { invoke } from '@/lib/host/core';
import { readFileBytes } from '@/lib/host/commands';
import { MIC_RECORDER_COMMANDS } from '@/lib/host/mic-recorder';

export { MIC_RECORDER_COMMANDS };

/** The longest clip, in seconds. */
export const MAX_VOICE_CLIP_SECONDS = 60;

const cause = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** Ends a recording this window left running, then starts a new one. */
export async function startRecording(): Promise<void> {
  await invoke(MIC_RECORDER_COMMANDS.STOP_RECORDING).catch(() => undefined);
  try {
    await invoke(MIC_RECORDER_COMMANDS.START_RECORDING);
  } catch (error) {
    throw new Error(`Failed to start recording: ${cause(error)}`);
  }
}

/** Ends the recording and reads its file: the clip ("audio/wav") and a local address that plays it. */
export async function stopRecording(): Promise<{ blobUrl: string; blob: Blob }> {
  try {
    const path = await invoke<string>(MIC_RECORDER_COMMANDS.STOP_RECORDING);
    const bytes = await readFileBytes(path);
    const blob = new Blob([bytes as BlobPart], { type: 'audio/wav' });
    return { blobUrl: URL.createObjectURL(blob), blob };
  } catch (error) {
    throw new Error(`Failed to stop recording: ${cause(error)}`);
  }
}

/** Sends stop and ignores its outcome (a panel that goes away ends its recording). */
export function abandonRecording(): void {
  invoke(MIC_RECORDER_COMMANDS.STOP_RECORDING).catch(() => undefined);
}

/** Releases a clip's local address; it no longer plays afterwards. */
export function releaseClip(blobUrl: string | null | undefined): void {
  if (blobUrl) URL.revokeObjectURL(blobUrl);
}

/**
 * One tick of the recording timer: the next elapsed time, or a stop at the limit. A clip that reaches the
 * limit keeps its elapsed time (59 s for the 60 s limit).
 */
export function recorderTick(elapsed: number, limitReached: boolean): { elapsed: number; stop: boolean } {
  const next = elapsed + 1;
  if (next >= MAX_VOICE_CLIP_SECONDS && !limitReached) return { elapsed, stop: true };
  return { elapsed: next, stop: false };
}

/** Minutes, a colon and two-digit seconds, each rounded down; anything that is not a finite number is 0:00. */
export function formatClipTime(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return '0:00';
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}
