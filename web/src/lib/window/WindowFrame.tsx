import type { ReactNode } from 'react';
import { TitleBar } from '@/lib/window/TitleBar';

/** A dialog window's frame: the XP window with its title bar over the page's own body. */
export function WindowFrame({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <div className="window flex flex-col h-screen">
      <TitleBar title={title} />
      <div className="window-body flex flex-col flex-1 min-h-0">{children}</div>
    </div>
  );
}
