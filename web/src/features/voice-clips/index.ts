export {
  MAX_VOICE_CLIP_SECONDS,
  MIC_RECORDER_COMMANDS,
  startRecording,
  stopRecording,
  releaseClip,
  recorderTick,
  formatClipTime,
} from '@/features/voice-clips/voice-recorder';
export { uploadVoiceClip, useSendVoiceClip, checkMicrophoneAccess } from '@/features/voice-clips/voice-clip-service';
export { VoiceClipRecorder, type VoiceClipRecorderProps } from '@/features/voice-clips/VoiceClipRecorder';
export { VoiceClipPlayer, clipTotal } from '@/features/voice-clips/VoiceClipPlayer';
