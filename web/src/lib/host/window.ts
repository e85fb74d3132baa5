import { currentLabel, invoke } from './core';
import { listen as listenEvent, type HostEvent, type UnlistenFn } from './event';

export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface PhysicalSize {
  width: number;
  height: number;
}

// A window by label; every method is a platform operation checked against the calling
// window's capabilities.
export class HostWindow {
  readonly label: string;

  constructor(label: string) {
    this.label = label;
  }

  protected op<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:window|${name}`, { label: this.label, ...args });
  }

  minimize(): Promise<void> { return this.op('minimize'); }
  maximize(): Promise<void> { return this.op('maximize'); }
  unmaximize(): Promise<void> { return this.op('unmaximize'); }
  async toggleMaximize(): Promise<void> {
    if (await this.isMaximized()) await this.unmaximize();
    else await this.maximize();
  }
  // The drag region's double click (the main window only).
  internalToggleMaximize(): Promise<void> { return this.op('internal_toggle_maximize'); }
  isMaximized(): Promise<boolean> { return this.op('is_maximized'); }
  close(): Promise<void> { return this.op('close'); }
  destroy(): Promise<void> { return this.op('destroy'); }
  hide(): Promise<void> { return this.op('hide'); }
  show(): Promise<void> { return this.op('show'); }
  setFocus(): Promise<void> { return this.op('set_focus'); }
  startDragging(): Promise<void> { return this.op('start_dragging'); }
  isFocused(): Promise<boolean> { return this.op('is_focused'); }
  isVisible(): Promise<boolean> { return this.op('is_visible'); }
  isMinimized(): Promise<boolean> { return this.op('is_minimized'); }
  outerPosition(): Promise<PhysicalPosition> { return this.op('outer_position'); }
  innerPosition(): Promise<PhysicalPosition> { return this.op('inner_position'); }
  outerSize(): Promise<PhysicalSize> { return this.op('outer_size'); }
  innerSize(): Promise<PhysicalSize> { return this.op('inner_size'); }
  setSize(size: PhysicalSize): Promise<void> { return this.op('set_size', { value: size }); }
  setPosition(position: PhysicalPosition): Promise<void> { return this.op('set_position', { value: position }); }
  scaleFactor(): Promise<number> { return this.op('scale_factor'); }
  title(): Promise<string> { return this.op('title'); }
  setTitle(title: string): Promise<void> { return this.op('set_title', { value: title }); }

  // Events: app-wide ones and those sent to this window both reach its page.
  listen<T>(event: string, handler: (e: HostEvent<T>) => void): Promise<UnlistenFn> {
    return listenEvent(event, handler);
  }

  // A close request of this window (the title bar's close, Alt+F4, ...). "main" is hidden by
  // the host; other windows close after the handlers ran.
  onCloseRequested(handler: (e: { label: string }) => void): Promise<UnlistenFn> {
    return listenEvent<{ label: string }>('velmor://close-requested', (e) => {
      if (e.payload?.label === this.label) handler(e.payload);
    });
  }

  static async getByLabel(label: string): Promise<HostWindow | null> {
    const all = await invoke<string[]>('plugin:window|get_all_windows');
    return all.includes(label) ? new HostWindow(label) : null;
  }
}

export { HostWindow as Window };

export function getCurrentWindow(): HostWindow {
  return new HostWindow(currentLabel());
}

