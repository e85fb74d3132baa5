import { findEmoticons } from '@/features/emoticons';
import type { MessageMetadata } from '@/features/messages';

/** Formatting of the next text messages; a key never set is absent. */
export interface Formatting {
  bold?: boolean;
  italic?: boolean;
  color?: string;
}

export const TEXT_COLORS = [
  '#000000',
  '#FF0000',
  '#00FF00',
  '#0000FF',
  '#FFFF00',
  '#FF00FF',
  '#00FFFF',
  '#FFA500',
  '#800080',
  '#008000',
  '#000080',
  '#800000',
] as const;

/** The formatting is sent only when bold or italic is on or a colour is chosen. */
export function hasFormatting(formatting: Formatting): boolean {
  return formatting.bold === true || formatting.italic === true || formatting.color !== undefined;
}

/** The metadata of a text message: its emoticon positions in the trimmed text and the formatting. */
export function buildTextMetadata(content: string, formatting: Formatting): MessageMetadata {
  const metadata: MessageMetadata = {};
  const emoticons = findEmoticons(content).map((match) => ({ position: match.startIndex, code: match.emoticon.id }));
  if (emoticons.length > 0) metadata.emoticons = emoticons;
  if (hasFormatting(formatting)) metadata.formatting = { ...formatting };
  return metadata;
}

export function toggleFlag(formatting: Formatting, key: 'bold' | 'italic'): Formatting {
  return { ...formatting, [key]: !formatting[key] };
}

/** A swatch sets its colour, or removes it when it is the current one ("Reset to Black" is the black swatch). */
export function chooseColor(formatting: Formatting, color: string): Formatting {
  const next = { ...formatting };
  if (formatting.color === color) delete next.color;
  else next.color = color;
  return next;
}

export interface SendConditionInput {
  isBlocked: boolean;
  text: string;
  conversationId: string | undefined;
  isHistoryLoading: boolean;
}

export function canSendText({ isBlocked, text, conversationId, isHistoryLoading }: SendConditionInput): boolean {
  return !isBlocked && text.trim() !== '' && !!conversationId && !isHistoryLoading;
}

export interface CallInput {
  isCallActive: boolean;
  isBlocked: boolean;
  contactStatus: string | undefined;
  conversationId: string | undefined;
}

/** Whether a call can start, and the call buttons' tooltips. */
export function callAvailability({ isCallActive, isBlocked, contactStatus, conversationId }: CallInput) {
  const offline = contactStatus === 'offline' || contactStatus === 'appear_offline';
  const possible = !isCallActive && !isBlocked && !offline && !!conversationId;
  let reason: string | null = null;
  if (isCallActive) reason = 'You are already in a call';
  else if (isBlocked) reason = 'Cannot call blocked contact';
  else if (offline) reason = 'Contact is offline';
  return {
    possible,
    videoTitle: possible ? 'Start video call' : (reason ?? ''),
    voiceTitle: possible ? 'Start voice call' : (reason ?? ''),
  };
}

/** The text with its selection replaced by the shortcut and one space, and the caret just after that space. */
export function insertShortcut(text: string, selectionStart: number, selectionEnd: number, shortcut: string) {
  const inserted = `${shortcut} `;
  const next = text.slice(0, selectionStart) + inserted + text.slice(selectionEnd);
  return { text: next, caret: selectionStart + inserted.length };
}

/** Whether a key event belongs to an input-method composition (keyCode 229 is what engines report then). */
export function isComposing(event: { isComposing?: boolean; keyCode?: number }): boolean {
  return event.isComposing === true || event.keyCode === 229;
}
