import { describe, expect, it } from 'vitest';
import {
  averageLevel,
  callCardLine,
  callLine,
  formatCallDuration,
  getIceStatusInfo,
  levelPercent,
  limitFromPointer,
  showsAsCallCard,
  startCallErrorText,
} from '@/features/calls';

const MIC_VOICE = 'Microphone access is required. Please grant permissions and try again.';
const MIC_VIDEO = 'Camera and microphone access is required. Please grant permissions and try again.';
const BUSY = 'You or your contact is currently on another call. Please try again later.';

describe('the start error text', () => {
  const denied = Object.assign(new Error('Permission denied'), { name: 'NotAllowedError' });
  it.each([
    [denied, 'voice', MIC_VOICE],
    [denied, 'video', MIC_VIDEO],
    [new Error('Could not start microphone source'), 'voice', MIC_VOICE],
    [new Error('camera is in use'), 'video', MIC_VIDEO],
    // "camera" counts for video calls only
    [new Error('camera is in use'), 'voice', 'camera is in use'],
    [{ name: 'NotAllowedError', message: 'denied by the system' }, 'voice', MIC_VOICE],
    [new Error('User is currently on another call'), 'voice', BUSY],
    [new Error('USER_BUSY'), 'video', BUSY],
    // the device words win over the busy words
    [new Error('microphone: User is currently on another call'), 'voice', MIC_VOICE],
    [new Error('No participant found for call'), 'video', 'No participant found for call'],
    ['a plain string', 'voice', 'Failed to initiate call'],
    [undefined, 'video', 'Failed to initiate call'],
  ] as const)('%o in a %s call gives %j', (error, type, text) => {
    expect(startCallErrorText(error, type)).toBe(text);
  });
});

describe('durations and levels', () => {
  it.each([
    [0, '0:00'],
    [59, '0:59'],
    [65, '1:05'],
    [600, '10:00'],
    [3600, '60:00'],
    [3661.7, '61:01'],
    [-3, '0:00'],
  ])('%d seconds read %s', (seconds, text) => expect(formatCallDuration(seconds)).toBe(text));

  it.each([
    [0, 0],
    [1, 0],
    [2, 1],
    [127.5, 50],
    [255, 100],
    [400, 100],
    [-5, 0],
    [Number.NaN, 0],
  ])('level %d shows %d %%', (level, percent) => expect(levelPercent(level)).toBe(percent));

  it('the level is the average of the bins', () => {
    expect(averageLevel(new Uint8Array(128).fill(64))).toBe(64);
    expect(averageLevel(Uint8Array.from({ length: 128 }, (_, i) => (i < 64 ? 255 : 0)))).toBe(127.5);
    expect(averageLevel(new Uint8Array(0))).toBe(0);
  });

  it.each([
    [137, 100, 137, 0],
    [100, 100, 137, 100],
    [118.5, 100, 137, 50],
    [500, 100, 137, 0],
    [-20, 100, 137, 100],
    [110, 100, 100, 0],
  ])('a pointer at %d on a track %d..%d sets the limit %d', (y, top, bottom, limit) => {
    expect(limitFromPointer(y, top, bottom)).toBeCloseTo(limit);
  });
});

describe('getIceStatusInfo', () => {
  it.each([
    ['connected', 'Connected', '#00AA00'],
    ['completed', 'Connected', '#00AA00'],
    ['checking', 'Connecting...', '#FFA500'],
    ['new', 'Connecting...', '#FFA500'],
    ['disconnected', 'Disconnected', '#FF6600'],
    ['failed', 'Failed', '#FF0000'],
    ['closed', 'Failed', '#FF0000'],
    ['weird', 'Unknown', '#999999'],
    ['', 'Unknown', '#999999'],
    [undefined, 'Unknown', '#999999'],
  ])('%s: %s in %s', (state, label, color) => expect(getIceStatusInfo(state)).toEqual({ label, color }));
});

describe('call messages', () => {
  const card = { hasSender: true, conversationKnown: true, callId: 'k1', initiatorId: 'a', status: 'ringing' };
  it.each([
    [card, true],
    [{ ...card, status: 'active' }, true],
    [{ ...card, status: 'completed' }, false],
    [{ ...card, hasSender: false }, false],
    [{ ...card, conversationKnown: false }, false],
    [{ ...card, callId: '' }, false],
    [{ ...card, initiatorId: undefined }, false],
  ])('%o shows as the card: %s', (input, expected) => expect(showsAsCallCard(input)).toBe(expected));

  it.each([
    [{ status: 'completed', callType: 'voice', durationSeconds: 65 }, false, 'Voice call - 1:05', 'text-blue-700'],
    [{ status: 'completed', callType: 'video' }, false, 'Video call', 'text-blue-700'],
    [{ status: 'completed', callType: 'video', durationSeconds: 59 }, true, 'Video call - 0:59', 'text-blue-700'],
    [{ status: 'declined', callType: 'voice' }, false, 'Declined voice call from Alice', 'text-red-600'],
    [{ status: 'declined', callType: 'video' }, true, 'Video call declined', 'text-red-600'],
    [{ status: 'missed', callType: 'video' }, false, 'Missed video call from Alice', 'text-red-600'],
    [{ status: 'missed', callType: 'voice' }, true, 'Missed voice call from Alice', 'text-red-600'],
    [{ status: 'active', callType: 'voice' }, false, 'Voice call in progress...', 'text-blue-600'],
    [{ status: 'failed', callType: 'voice' }, false, 'Voice call', 'text-gray-600'],
    [{ status: 'ringing', callType: 'voice' }, false, 'Voice call', 'text-gray-600'],
  ])('%o (initiator: %s) reads %j', (metadata, initiator, text, colorClass) => {
    expect(callLine(metadata, 'Voice call', initiator, 'Alice')).toEqual({ text, colorClass });
  });

  it('a caller without a name is "unknown"', () => {
    expect(callLine({ status: 'missed', callType: 'voice' }, '', false, undefined).text).toBe('Missed voice call from unknown');
    expect(callLine({ status: 'declined', callType: 'video' }, '', false, '').text).toBe('Declined video call from unknown');
  });

  it('the card line names the caller', () => {
    expect(callCardLine(true, 'voice', 'Alice')).toBe('Incoming voice call from Alice');
    expect(callCardLine(false, 'video', 'Me')).toBe('Calling... video call from Me');
  });
});
