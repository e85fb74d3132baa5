import { useEffect, useState } from 'react';
import type { ComposerContext } from '@/features/conversation/slots';
import { chooseFileToSend } from '@/features/conversation/slots';
import { callAvailability } from '@/features/conversation/composer/composer-logic';
import { PIXEL_FONT_STACK } from '@/lib/fonts';

const PIXEL_FONT = { fontFamily: PIXEL_FONT_STACK } as const;

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return width;
}

interface ToolButton {
  label: string;
  icon: string;
  minWidth: number;
  enabled: boolean;
  title: string;
  onClick?: () => void;
}

/** The large buttons of the toolbar's left part; each shows from a window width on. */
export function ToolbarButtons({ context }: { context: ComposerContext }) {
  const width = useWindowWidth();
  const calls = callAvailability({
    isCallActive: context.isCallActive,
    isBlocked: context.isBlocked,
    contactStatus: context.contact?.presenceStatus,
    conversationId: context.conversationId,
  });
  const buttons: ToolButton[] = [
    { label: 'Invite', icon: '/toolbar/invite.png', minWidth: 346, enabled: false, title: 'Invite' },
    { label: 'Send Files', icon: '/toolbar/send-files.png', minWidth: 346, enabled: true, title: 'Send Files', onClick: () => chooseFileToSend(context) },
    { label: 'Webcam', icon: '/toolbar/webcam.png', minWidth: 346, enabled: calls.possible, title: calls.videoTitle, onClick: () => context.startCall('video') },
    { label: 'Audio', icon: '/toolbar/voice.png', minWidth: 388, enabled: calls.possible, title: calls.voiceTitle, onClick: () => context.startCall('voice') },
    { label: 'Games', icon: '/toolbar/games.png', minWidth: 470, enabled: false, title: 'Games' },
  ];
  return (
    <div className="flex items-end h-full px-2 gap-1" data-testid="toolbar-buttons">
      {buttons
        .filter((b) => width >= b.minWidth)
        .map((b) => (
          <button
            key={b.label}
            type="button"
            title={b.title}
            aria-disabled={b.enabled ? undefined : true}
            className="flex flex-col items-center bg-transparent border-0 p-0"
            style={{ minWidth: 0, minHeight: 0, boxShadow: 'none', opacity: b.enabled ? 1 : 0.5, cursor: b.enabled ? 'pointer' : 'not-allowed', ...PIXEL_FONT }}
            onClick={() => {
              if (b.enabled) b.onClick?.();
            }}
          >
            <img src={b.icon} alt="" style={{ height: 32 }} draggable={false} />
            <span>{b.label}</span>
          </button>
        ))}
    </div>
  );
}

function RoundButton({ icon, title, onClick }: { icon: string; title: string; onClick: () => void }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      className="flex items-center justify-center border-0 p-0 cursor-pointer bg-no-repeat bg-center"
      style={{
        width: 22,
        height: 22,
        minWidth: 0,
        minHeight: 0,
        boxShadow: 'none',
        backgroundColor: 'transparent',
        backgroundImage: 'url(/toolbar/background/small-circle-button_850.png)',
        backgroundSize: 'contain',
      }}
      onClick={onClick}
    >
      <img src={icon} alt="" style={{ width: 14, height: 14 }} draggable={false} />
    </button>
  );
}

/** The two round buttons under the logo: block (hidden while blocked) and handwriting. */
export function ToolbarRoundButtons({ context }: { context: ComposerContext }) {
  return (
    <>
      {!context.isBlocked && <RoundButton icon="/toolbar/small-block.png" title="Block" onClick={context.onBlock} />}
      <RoundButton icon="/toolbar/small-paint.png" title="Handwriting" onClick={() => context.setMode('handwrite')} />
    </>
  );
}
