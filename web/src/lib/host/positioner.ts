import { invoke } from './core';

export enum Position {
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
  TopCenter,
  BottomCenter,
  LeftCenter,
  RightCenter,
  Center,
  TrayLeft,
  TrayRight,
  TrayCenter,
  TrayBottomLeft,
  TrayBottomRight,
  TrayBottomCenter,
}

// Moves the current window to a named position of its screen's work area.
export function moveWindow(position: Position): Promise<void> {
  return invoke<void>('plugin:positioner|move_window', { position: Position[position] });
}
