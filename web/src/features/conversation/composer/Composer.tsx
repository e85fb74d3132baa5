import { useRef, useState, type ChangeEvent, type KeyboardEvent, type ReactNode, type RefObject } from 'react';
import { useSendNudge } from '@/features/messages';
import { checkMicrophoneAccess } from '@/features/voice-clips';
import type { Emoticon } from '@/features/emoticons';
import type { ComposerContext } from '@/features/conversation/slots';
import { MediaPickerSlot, VoiceRecorderSlot } from '@/features/conversation/slots';
import { EmoticonPicker } from '@/features/conversation/composer/EmoticonPicker';
import { FormatPicker } from '@/features/conversation/composer/FormatPicker';
import { HandwritingPad } from '@/features/conversation/composer/HandwritingPad';
import { SendButton } from '@/features/conversation/composer/SendButton';
import { useTextBoxFocus } from '@/features/conversation/composer/text-box-focus';
import {
  buildTextMetadata,
  canSendText,
  insertShortcut,
  isComposing,
  toggleFlag,
  type Formatting,
} from '@/features/conversation/composer/composer-logic';
import { PIXEL_FONT_STACK } from '@/lib/fonts';

/** How long after a raise further typing raises the signal again (the service holds it for 3 s). */
const TYPING_REFRESH_MS = 2000;

const PIXEL_FONT = { fontFamily: PIXEL_FONT_STACK } as const;

function StripButton({
  icon,
  label,
  title,
  onClick,
  disabled = false,
  buttonRef,
}: {
  icon: string;
  label?: string;
  title: string;
  onClick: () => void;
  disabled?: boolean;
  buttonRef?: RefObject<HTMLButtonElement | null>;
}) {
  return (
    <button
      ref={buttonRef}
      type="button"
      title={title}
      aria-label={title}
      aria-disabled={disabled ? true : undefined}
      className="flex items-center gap-1 px-1 bg-transparent border-0 cursor-pointer"
      style={{ minWidth: 0, minHeight: 0, boxShadow: 'none', opacity: disabled ? 0.5 : 1, ...PIXEL_FONT }}
      onClick={() => {
        if (!disabled) onClick();
      }}
    >
      <img src={icon} alt="" style={{ width: 20, height: 20 }} draggable={false} />
      {label && <span>{label}</span>}
    </button>
  );
}

function ModeTab({ selected, label, onClick }: { selected: boolean; label: string; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={onClick}
      className="px-2 cursor-pointer"
      style={{
        minWidth: 0,
        minHeight: 0,
        boxShadow: selected ? 'inset 0 -3px 0 #F7C600' : 'none',
        background: selected ? '#FFFFFF' : '#e6eef3',
        border: '1px solid #31497C',
        borderTop: selected ? 'none' : '1px solid #31497C',
        ...PIXEL_FONT,
      }}
    >
      {label}
    </button>
  );
}

/** The composer box: tool strip, text box or handwriting pad, and the footer with the mode tabs. */
export function Composer({ context, footerLeft }: { context: ComposerContext; footerLeft: ReactNode }) {
  const { conversationId, isBlocked, isHistoryLoading, sendMessage, setTyping, mode, setMode } = context;
  const [text, setText] = useState('');
  const [formatting, setFormatting] = useState<Formatting>({});
  const [formatOpen, setFormatOpen] = useState(false);
  const [emoticonOpen, setEmoticonOpen] = useState(false);
  const [mediaOpen, setMediaOpen] = useState(false);
  const [recorderOpen, setRecorderOpen] = useState(false);
  const typingSignalled = useRef(false);
  const textRef = useRef<HTMLTextAreaElement>(null);
  const nudge = useSendNudge(conversationId);
  const nudgeRunning = useRef(false);
  const winksButton = useRef<HTMLButtonElement>(null);

  // A send never locks the box: what is typed while earlier messages leave goes into the next message.
  const sendable = canSendText({ isBlocked, text, conversationId, isHistoryLoading });

  const lastRaisedAt = useRef(0);

  const signal = (isTyping: boolean) => {
    typingSignalled.current = isTyping;
    if (isTyping) lastRaisedAt.current = Date.now();
    setTyping(isTyping).catch((error: unknown) => console.error('Failed to update typing status:', error));
  };

  const onChange = (event: ChangeEvent<HTMLTextAreaElement>) => {
    const value = event.target.value;
    setText(value);
    if (value !== '' && !typingSignalled.current) signal(true);
    else if (value === '' && typingSignalled.current) signal(false);
    // The typing service lowers a raised signal 3 s after the raise: while the user goes on typing, raise it
    // again now and then so that the contact keeps seeing the typing line.
    else if (value !== '' && Date.now() - lastRaisedAt.current >= TYPING_REFRESH_MS) signal(true);
  };

  // The text leaves the box at once and joins the window's send queue; a failed send stays in the list,
  // marked, with its reason.
  const send = () => {
    const content = text.trim();
    if (!content || !conversationId || !sendable) return;
    if (typingSignalled.current) signal(false);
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

  const sendHandwriting = (imageData: string) => {
    if (!conversationId) return;
    sendMessage
      .mutateAsync({ conversationId, content: 'Handwriting', messageType: 'image', metadata: { imageData } })
      .catch((error: unknown) => console.error('Failed to send handwriting:', error));
  };

  const textBoxShown = mode === 'type' && !recorderOpen;
  useTextBoxFocus(textRef, textBoxShown);

  // The recorder opens after the microphone permission check; a click while it is open closes it again (also
  // when its recording could not start, so that the text box always comes back).
  const checkingMicrophone = useRef(false);
  const toggleRecorder = () => {
    if (recorderOpen) {
      setRecorderOpen(false);
      return;
    }
    if (checkingMicrophone.current) return;
    checkingMicrophone.current = true;
    void checkMicrophoneAccess()
      .then((granted) => {
        if (granted) setRecorderOpen(true);
      })
      .finally(() => {
        checkingMicrophone.current = false;
      });
  };

  // One nudge request at a time per window, and none before the conversation is known.
  const sendNudge = () => {
    if (!conversationId || nudgeRunning.current || nudge.isPending) return;
    nudgeRunning.current = true;
    nudge.mutate(undefined, {
      onError: (error) => {
        console.error('Failed to send nudge:', error);
        sendMessage.report(error.message);
      },
      onSettled: () => {
        nudgeRunning.current = false;
      },
    });
  };

  const chooseEmoticon = (emoticon: Emoticon) => {
    const box = textRef.current;
    if (textBoxShown && box) {
      const shortcut = emoticon.shortcuts[0] ?? '';
      const { text: next, caret } = insertShortcut(text, box.selectionStart, box.selectionEnd, shortcut);
      setText(next);
      setTimeout(() => {
        const current = textRef.current;
        if (!current) return;
        current.setSelectionRange(caret, caret);
        current.focus();
      }, 0);
    }
    setEmoticonOpen(false);
  };

  const textStyle = {
    fontWeight: formatting.bold ? 'bold' : undefined,
    fontStyle: formatting.italic ? 'italic' : undefined,
    color: formatting.color,
    resize: 'none' as const,
    ...PIXEL_FONT,
  };

  return (
    <div className="bg-white flex flex-col" style={{ border: '1px solid #31497C' }} data-testid="composer">
      <div className="relative flex items-center gap-1 px-1 py-0.5" style={{ backgroundColor: '#E6ECF9' }}>
        <StripButton icon="/text.png" label="Font" title="Font" onClick={() => setFormatOpen(true)} />
        <StripButton icon="/emoticon.png" title="Emoticons" onClick={() => setEmoticonOpen(true)} />
        <StripButton
          icon={recorderOpen ? '/audio-recording.png' : '/audio-clip.png'}
          label="Voice Clip"
          title="Voice Clip"
          onClick={toggleRecorder}
        />
        <StripButton
          icon="/wink.png"
          label="Winks"
          title="Winks"
          buttonRef={winksButton}
          onClick={() => setMediaOpen((open) => !open)}
        />
        <StripButton icon="/nudge.png" title="Nudge" disabled={nudge.isPending} onClick={sendNudge} />
        {formatOpen && <FormatPicker formatting={formatting} onChange={setFormatting} onClose={() => setFormatOpen(false)} />}
        {emoticonOpen && <EmoticonPicker onSelect={chooseEmoticon} onClose={() => setEmoticonOpen(false)} />}
        {mediaOpen && <MediaPickerSlot context={context} onClose={() => setMediaOpen(false)} toggleRef={winksButton} />}
      </div>

      {mode === 'type' ? (
        recorderOpen ? (
          <VoiceRecorderSlot context={context} onClose={() => setRecorderOpen(false)} />
        ) : (
          <div className="flex gap-1 p-1" style={{ height: 64 }}>
            <textarea
              ref={textRef}
              value={text}
              onChange={onChange}
              onKeyDown={onKeyDown}
              disabled={isBlocked}
              placeholder={isBlocked ? 'Cannot send messages to blocked contact' : 'Type a message...'}
              className="flex-1 min-w-0 border-0 outline-none"
              style={textStyle}
              aria-label="Message"
            />
            <SendButton enabled={sendable} onClick={send} />
          </div>
        )
      ) : (
        <HandwritingPad onSend={sendHandwriting} />
      )}

      <div className="flex items-center justify-between px-1" style={{ borderTop: '1px solid #31497C', minHeight: 20 }}>
        <div className="min-w-0 truncate text-[#31497C]">{footerLeft}</div>
        <div className="flex">
          <ModeTab selected={mode === 'handwrite'} label="Handwrite" onClick={() => setMode('handwrite')} />
          <ModeTab selected={mode === 'type'} label="Type" onClick={() => setMode('type')} />
        </div>
      </div>
    </div>
  );
}
