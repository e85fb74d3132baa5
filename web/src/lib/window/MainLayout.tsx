import type { ReactNode } from 'react';
import { TitleBar } from '@/lib/window/TitleBar';

export interface MainLayoutProps {
  children?: ReactNode;
  title?: string;
  showIcon?: boolean;
  /** The window's menu bar, drawn between the title bar and the content panel. */
  menu?: ReactNode;
  /**
   * False for a screen kept hidden behind the one shown: it leaves out its title bar and menu bar (the
   * window's controls are the shown screen's alone), its content stays as it is.
   */
  controls?: boolean;
}

/** The main window's frame: title bar, the menu bar it is given and the content panel. */
export function MainLayout({ children, title = 'Velmor Messenger', showIcon = true, menu, controls = true }: MainLayoutProps) {
  return (
    <div className="window flex flex-col h-screen">
      {controls && <TitleBar title={title} showIcon={showIcon} />}
      <div className="window-body flex flex-col flex-1 min-h-0 overflow-hidden" style={{ margin: '0 3px' }}>
        {controls && menu}
        <div
          className="relative flex flex-col flex-1 min-h-0 rounded-t-md overflow-hidden"
          style={{
            border: '1px solid #A1A4B9',
            boxShadow: 'inset 0 1px rgba(255, 255, 255, 0.8)',
            background: '#FEFEFE',
          }}
        >
          <div aria-hidden className="absolute inset-0 pointer-events-none">
            <div
              className="absolute left-0 right-0 top-0 h-9 rounded-t-md"
              style={{ background: 'linear-gradient(#B8C6EA, transparent)', border: '1px solid #FEFEFE' }}
            />
            <div
              className="absolute left-0 right-0 bottom-0 top-9"
              style={{
                background:
                  'linear-gradient(rgba(184, 198, 234, 0), rgba(184, 198, 234, 0.8) 50%, rgba(184, 198, 234, 0))',
              }}
            />
            <img
              src="/background-logo.png"
              alt=""
              className="absolute w-64 bottom-10 right-4"
              style={{ opacity: 0.15 }}
            />
          </div>
          <div className="relative flex flex-col flex-1 min-h-0">
            <div className="flex items-center gap-2 px-2">
              <img src="/velmor-logo.png" alt="" className="h-9" />
              <span className="text-lg font-bold mt-3" style={{ color: '#11207e' }}>
                Messenger
              </span>
            </div>
            {children}
          </div>
        </div>
      </div>
    </div>
  );
}
