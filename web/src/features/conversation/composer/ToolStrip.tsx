import { useRef, useState } from 'react';
import type { Emoticon } from '@/features/emoticons';
import { MediaPickerSlot, type ComposerContext } from '@/features/conversation/slots';
import { EmoticonPicker } from '@/features/conversation/composer/EmoticonPicker';
import { FormatPicker } from '@/features/conversation/composer/FormatPicker';
import { StripButton } from '@/features/conversation/composer/composer-buttons';
import type { Formatting } from '@/features/conversation/composer/composer-logic';

export interface ToolStripProps {
  context: ComposerContext;
  formatting: Formatting;
  onFormattingChange(formatting: Formatting): void;
  /** An emoticon was chosen; the picker closes after it. */
  onEmoticon(emoticon: Emoticon): void;
  recorderOpen: boolean;
  onToggleRecorder(): void;
  nudgePending: boolean;
  onNudge(): void;
}

/** The strip over the text box: font, emoticons, voice clip, winks and nudge, and the pickers they open. */
export function ToolStrip({
  context,
  formatting,
  onFormattingChange,
  onEmoticon,
  recorderOpen,
  onToggleRecorder,
  nudgePending,
  onNudge,
}: ToolStripProps) {
  const [formatOpen, setFormatOpen] = useState(false);
  const [emoticonOpen, setEmoticonOpen] = useState(false);
  const [mediaOpen, setMediaOpen] = useState(false);
  const winksButton = useRef<HTMLButtonElement>(null);

  const chooseEmoticon = (emoticon: Emoticon) => {
    onEmoticon(emoticon);
    setEmoticonOpen(false);
  };

  return (
    <div className="relative flex items-center gap-1 px-1 py-0.5" style={{ backgroundColor: '#E6ECF9' }}>
      <StripButton icon="/text.png" label="Font" title="Font" onClick={() => setFormatOpen(true)} />
      <StripButton icon="/emoticon.png" title="Emoticons" onClick={() => setEmoticonOpen(true)} />
      <StripButton
        icon={recorderOpen ? '/audio-recording.png' : '/audio-clip.png'}
        label="Voice Clip"
        title="Voice Clip"
        onClick={onToggleRecorder}
      />
      <StripButton
        icon="/wink.png"
        label="Winks"
        title="Winks"
        buttonRef={winksButton}
        onClick={() => setMediaOpen((open) => !open)}
      />
      <StripButton icon="/nudge.png" title="Nudge" disabled={nudgePending} onClick={onNudge} />
      {formatOpen && <FormatPicker formatting={formatting} onChange={onFormattingChange} onClose={() => setFormatOpen(false)} />}
      {emoticonOpen && <EmoticonPicker onSelect={chooseEmoticon} onClose={() => setEmoticonOpen(false)} />}
      {mediaOpen && <MediaPickerSlot context={context} onClose={() => setMediaOpen(false)} toggleRef={winksButton} />}
    </div>
  );
}
