import { useRef, useState, type ChangeEvent, type KeyboardEvent } from 'react';
import type { Emoticon } from '@/features/emoticons';
import type { ComposerContext } from '@/features/conversation/slots';
import {
  buildTextMetadata,
  canSendText,
  insertShortcut,
  isComposing,
  toggleFlag,
  type Formatting,
} from '@/features/conversation/composer/composer-logic';
import { useTypingSignal } from '@/features/conversation/composer/use-typing-signal';

type TextContext = Pick<ComposerContext, 'conversationId' | 'isBlocked' | 'isHistoryLoading' | 'sendMessage' | 'setTyping'>;

/**
 * The text box's content, formatting and keys: Enter sends, Ctrl+B and Ctrl+I toggle bold and italic, a
 * chosen emoticon goes in at the caret. A send never locks the box: the text leaves it at once and joins
 * the window's send queue, and what is typed meanwhile goes into the next message; a failed send stays in
 * the list, marked, with its reason.
 */
export function useTextEntry(context: TextContext, textBoxShown: boolean) {
  const { conversationId, isBlocked, isHistoryLoading, sendMessage, setTyping } = context;
  const [text, setText] = useState('');
  const [formatting, setFormatting] = useState<Formatting>({});
  const textRef = useRef<HTMLTextAreaElement>(null);
  const typing = useTypingSignal(setTyping);

  const sendable = canSendText({ isBlocked, text, conversationId, isHistoryLoading });

  const onChange = (event: ChangeEvent<HTMLTextAreaElement>) => {
    const value = event.target.value;
    setText(value);
    typing.textChanged(value);
  };

  const send = () => {
    const content = text.trim();
    if (!content || !conversationId || !sendable) return;
    typing.lower();
    const metadata = buildTextMetadata(content, formatting);
    setText('');
    sendMessage
      .mutateAsync({ conversationId, content, messageType: 'text', metadata })
      .catch((error: unknown) => console.error('Failed to send message:', error));
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    // Enter that ends an input-method composition commits the composed text and sends nothing.
    if (event.key === 'Enter' && !event.shiftKey && !isComposing(event.nativeEvent)) {
      event.preventDefault();
      send();
      return;
    }
    if (event.ctrlKey || event.metaKey) {
      if (event.key === 'b' || event.key === 'i') {
        event.preventDefault();
        setFormatting((current) => toggleFlag(current, event.key === 'b' ? 'bold' : 'italic'));
      }
    }
  };

  const insertEmoticon = (emoticon: Emoticon) => {
    const box = textRef.current;
    if (!textBoxShown || !box) return;
    const shortcut = emoticon.shortcuts[0] ?? '';
    const { text: next, caret } = insertShortcut(text, box.selectionStart, box.selectionEnd, shortcut);
    setText(next);
    setTimeout(() => {
      const current = textRef.current;
      if (!current) return;
      current.setSelectionRange(caret, caret);
      current.focus();
    }, 0);
  };

  return { text, textRef, formatting, setFormatting, sendable, onChange, onKeyDown, send, insertEmoticon };
}
