// The call panel's and the call flows' pure rules: texts, formats and tables.
import { MICROPHONE_REQUIRED_TEXT } from '@/lib/constants';
import type { CallType } from '@/features/calls/call-store';

const MIC_TEXT = {
  voice: MICROPHONE_REQUIRED_TEXT,
  video: 'Camera and microphone access is required. Please grant permissions and try again.',
} as const;
const BUSY_TEXT = 'You or your contact is currently on another call. Please try again later.';

function errorMessage(error: unknown): string | null {
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return null;
}

/** The call error text shown after a start of a call failed. */
export function startCallErrorText(error: unknown, callType: CallType): string {
  const message = errorMessage(error);
  if (message === null) return 'Failed to initiate call';
  // A refused capture names itself in its error's name ("NotAllowedError") as well as in its message.
  const name = error && typeof error === 'object' && typeof (error as { name?: unknown }).name === 'string' ? (error as { name: string }).name : '';
  const seen = `${name} ${message}`;
  const deviceWords = callType === 'video' ? ['Permission denied', 'NotAllowedError', 'microphone', 'camera'] : ['Permission denied', 'NotAllowedError', 'microphone'];
  if (deviceWords.some((word) => seen.includes(word))) return MIC_TEXT[callType];
  if (message.includes('User is currently on another call') || message.includes('USER_BUSY')) return BUSY_TEXT;
  return message;
}

/** The message of a failure, else `fallback`. */
export function failureText(error: unknown, fallback: string): string {
  const message = errorMessage(error);
  return message ? message : fallback;
}

/** Whole minutes, a colon and the seconds in two digits: 65 -> "1:05", 3600 -> "60:00". */
export function formatCallDuration(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

export interface IceStatusInfo {
  label: string;
  color: string;
}

/** Label and colour of the connection status for an ICE connection state. */
export function getIceStatusInfo(state: string | null | undefined): IceStatusInfo {
  switch (state) {
    case 'connected':
    case 'completed':
      return { label: 'Connected', color: '#00AA00' };
    case 'checking':
    case 'new':
      return { label: 'Connecting...', color: '#FFA500' };
    case 'disconnected':
      return { label: 'Disconnected', color: '#FF6600' };
    case 'failed':
    case 'closed':
      return { label: 'Failed', color: '#FF0000' };
    default:
      return { label: 'Unknown', color: '#999999' };
  }
}

/** The level meter's percentage of a level 0..255. */
export function levelPercent(level: number): number {
  if (!Number.isFinite(level) || level <= 0) return 0;
  return Math.min(100, Math.round((level / 255) * 100));
}

/** The limit set by a pointer at `pointerY` on a track from `top` to `bottom`, clamped to 0..100. */
export function limitFromPointer(pointerY: number, top: number, bottom: number): number {
  const height = bottom - top;
  if (!(height > 0)) return 0;
  return Math.min(100, Math.max(0, ((bottom - pointerY) / height) * 100));
}

export interface CallMetadata {
  callId?: unknown;
  callType?: unknown;
  status?: unknown;
  durationSeconds?: unknown;
}

const typeWord = (callType: unknown, capital: boolean) => {
  const word = callType === 'voice' ? 'voice' : 'video';
  return capital ? word[0]!.toUpperCase() + word.slice(1) : word;
};

/** Whether a call message shows as the live card (else as a call line). */
export function showsAsCallCard(input: {
  hasSender: boolean;
  conversationKnown: boolean;
  callId: unknown;
  initiatorId: unknown;
  status: unknown;
}): boolean {
  return (
    input.hasSender &&
    input.conversationKnown &&
    typeof input.callId === 'string' &&
    input.callId !== '' &&
    typeof input.initiatorId === 'string' &&
    input.initiatorId !== '' &&
    (input.status === 'ringing' || input.status === 'active')
  );
}

export interface CallLine {
  text: string;
  /** Tailwind text colour. */
  colorClass: string;
}

/** The call line of a call message that is not shown as the card. */
export function callLine(
  metadata: CallMetadata,
  content: string,
  isInitiator: boolean,
  callerName: string | undefined,
): CallLine {
  const caller = callerName || 'unknown';
  switch (metadata.status) {
    case 'completed': {
      const duration = typeof metadata.durationSeconds === 'number' && Number.isFinite(metadata.durationSeconds)
        ? ` - ${formatCallDuration(metadata.durationSeconds)}`
        : '';
      return { text: `${typeWord(metadata.callType, true)} call${duration}`, colorClass: 'text-blue-700' };
    }
    case 'declined':
      return {
        text: isInitiator ? `${typeWord(metadata.callType, true)} call declined` : `Declined ${typeWord(metadata.callType, false)} call from ${caller}`,
        colorClass: 'text-red-600',
      };
    case 'missed':
      return { text: `Missed ${typeWord(metadata.callType, false)} call from ${caller}`, colorClass: 'text-red-600' };
    case 'active':
      return { text: `${typeWord(metadata.callType, true)} call in progress...`, colorClass: 'text-blue-600' };
    default:
      return { text: content, colorClass: 'text-gray-600' };
  }
}

/** The card's line for a call that is not in progress. */
export function callCardLine(isIncoming: boolean, callType: unknown, callerName: string): string {
  return `${isIncoming ? 'Incoming' : 'Calling...'} ${typeWord(callType, false)} call from ${callerName}`;
}
