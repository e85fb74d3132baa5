import { memo, type ReactNode } from 'react';
import type { ComposerContext } from '@/features/conversation/slots';
import { VoiceRecorderSlot } from '@/features/conversation/slots';
import { HandwritingPad } from '@/features/conversation/composer/HandwritingPad';
import { SendButton } from '@/features/conversation/composer/SendButton';
import { ToolStrip } from '@/features/conversation/composer/ToolStrip';
import { ModeTab } from '@/features/conversation/composer/composer-buttons';
import { useTextBoxFocus } from '@/features/conversation/composer/text-box-focus';
import { useComposerSends, useRecorderToggle } from '@/features/conversation/composer/use-composer-actions';
import { useTextEntry } from '@/features/conversation/composer/use-text-entry';
import { PIXEL_FONT_STACK } from '@/lib/fonts';

const PIXEL_FONT = { fontFamily: PIXEL_FONT_STACK } as const;

/** The composer box: tool strip, text box or handwriting pad, and the footer with the mode tabs. */
export const Composer = memo(function Composer({ context, footerLeft }: { context: ComposerContext; footerLeft: ReactNode }) {
  const { isBlocked, mode, setMode } = context;
  const { recorderOpen, toggleRecorder, closeRecorder } = useRecorderToggle(context.sendMessage.report);
  const textBoxShown = mode === 'type' && !recorderOpen;
  const entry = useTextEntry(context, textBoxShown);
  const { sendHandwriting, sendNudge, nudgePending } = useComposerSends(context);
  useTextBoxFocus(entry.textRef, textBoxShown);

  const textStyle = {
    fontWeight: entry.formatting.bold ? 'bold' : undefined,
    fontStyle: entry.formatting.italic ? 'italic' : undefined,
    color: entry.formatting.color,
    resize: 'none' as const,
    ...PIXEL_FONT,
  };

  return (
    <div className="bg-white flex flex-col" style={{ border: '1px solid #31497C' }} data-testid="composer">
      <ToolStrip
        context={context}
        formatting={entry.formatting}
        onFormattingChange={entry.setFormatting}
        onEmoticon={entry.insertEmoticon}
        recorderOpen={recorderOpen}
        onToggleRecorder={toggleRecorder}
        nudgePending={nudgePending}
        onNudge={sendNudge}
      />

      {mode === 'type' ? (
        recorderOpen ? (
          <VoiceRecorderSlot context={context} onClose={closeRecorder} />
        ) : (
          <div className="flex gap-1 p-1" style={{ height: 64 }}>
            <textarea
              ref={entry.textRef}
              value={entry.text}
              onChange={entry.onChange}
              onKeyDown={entry.onKeyDown}
              disabled={isBlocked}
              placeholder={isBlocked ? 'Cannot send messages to blocked contact' : 'Type a message...'}
              className="flex-1 min-w-0 border-0 outline-none"
              style={textStyle}
              aria-label="Message"
            />
            <SendButton enabled={entry.sendable} onClick={entry.send} />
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
});
