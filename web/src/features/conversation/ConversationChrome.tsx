import { memo } from 'react';
import { PIXEL_FONT_STACK } from '@/lib/fonts';
import { TypingIndicator } from '@/features/messages';
import type { ComposerContext } from '@/features/conversation/slots';
import { ToolbarButtons, ToolbarRoundButtons } from '@/features/conversation/composer/ConversationToolbar';

const PIXEL_FONT = { fontFamily: PIXEL_FONT_STACK } as const;
const MENU_LABELS = ['File', 'Edit', 'Actions', 'Tools', 'Help'];

/** The conversation window's menu names (no menus open from them). */
export function ConversationMenuBar() {
  return (
    <div className="flex" style={{ gap: '0.125rem' }}>
      {MENU_LABELS.map((label) => (
        <span key={label} className="px-3 py-1 cursor-default hover:text-white hover:bg-[#245DDA]" style={PIXEL_FONT}>
          {label}
        </span>
      ))}
    </div>
  );
}

/**
 * The toolbar band: the action buttons on the left, the logo and the round buttons on the right. Without
 * `buttons` (the window's first frame) only the band itself is drawn.
 */
export const ConversationToolbarBand = memo(function ConversationToolbarBand({
  context,
  buttons = true,
}: {
  context: ComposerContext;
  buttons?: boolean;
}) {
  return (
    <div className="grid" style={{ height: 58, gridTemplateColumns: 'minmax(10px, 300px) 1fr' }} data-testid="toolbar">
      <div
        className="flex items-center overflow-hidden"
        style={{ background: 'url(/toolbar/background/1_806.png) left top no-repeat, url(/toolbar/background/2_805.png) left top repeat-x' }}
      >
        {buttons && <ToolbarButtons context={context} />}
      </div>
      <div
        className="flex items-center justify-end"
        style={{
          background:
            'url(/toolbar/background/3_803.png) left top no-repeat, url(/toolbar/background/5_804.png) right top no-repeat, url(/toolbar/background/4_802.png) left top repeat-x',
        }}
      >
        <div className="flex flex-col items-end pr-2">
          <img src="/velmor-logo.png" alt="" style={{ height: '1.75rem' }} draggable={false} />
          <div
            className="flex items-center gap-1 pl-2"
            style={{ background: 'url(/toolbar/background/mini-2_801.png) right top no-repeat, url(/toolbar/background/mini-1_807.png) left top repeat-x' }}
          >
            {buttons && <ToolbarRoundButtons context={context} />}
          </div>
        </div>
      </div>
    </div>
  );
});

/** The painted edges and bottom corners of the window's panel, over its content. */
export function PanelEdges() {
  return (
    <div className="absolute inset-0 pointer-events-none" aria-hidden="true">
      <div className="absolute left-0 top-0 bottom-0" style={{ width: 8, background: 'url(/main-left.png) left top repeat-y' }} />
      <div className="absolute right-0 top-0 bottom-0" style={{ width: 8, background: 'url(/main-right.png) right top repeat-y' }} />
      <div className="absolute left-0 right-0 bottom-0" style={{ height: 8, background: 'url(/main-bottom.png) left bottom repeat-x' }} />
      <img src="/main-corner-left.png" alt="" className="absolute left-0 bottom-0" />
      <img src="/main-corner-right.png" alt="" className="absolute right-0 bottom-0" />
    </div>
  );
}

/** Under the text box: who is typing, else when the last message came in. */
export function ConversationStatusLine({ typing, lastReceived }: { typing: readonly string[]; lastReceived: string }) {
  return typing.length > 0 ? <TypingIndicator names={typing} /> : <span style={PIXEL_FONT}>{lastReceived}</span>;
}
