import { invoke } from './core';

export const MIC_RECORDER_COMMANDS = {
  START_RECORDING: 'plugin:mic-recorder|start_recording',
  STOP_RECORDING: 'plugin:mic-recorder|stop_recording',
} as const;

// Starts recording from the default input device (one recording at a time for the program).
export function startRecording(): Promise<void> {
  return invoke<void>(MIC_RECORDER_COMMANDS.START_RECORDING);
}

// Ends the recording; resolves with the full path of its WAV file.
export function stopRecording(): Promise<string> {
  return invoke<string>(MIC_RECORDER_COMMANDS.STOP_RECORDING);
}
