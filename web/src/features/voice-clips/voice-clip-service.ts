import { useMutation, useQueryClient } from '@tanstack/react-query';
import { MICROPHONE_REQUIRED_TEXT } from '@/lib/constants';
import { uploadForm } from '@/lib/upload';
import { messageKeys } from '@/features/messages';

/** Uploads a recorded clip; the server stores it and adds the "voice" message. */
export async function uploadVoiceClip(conversationId: string, clip: Blob, duration: number, now = Date.now()): Promise<void> {
  const form = new FormData();
  form.append('conversationId', conversationId);
  form.append('duration', String(duration));
  // The recorder's WAV bytes unchanged, announced under the name and type the server expects of clips.
  form.append('file', new File([clip], `voice-${now}.webm`, { type: 'audio/webm' }));
  await uploadForm(`/api/messages/voice-clip`, form);
}

export function useSendVoiceClip(conversationId: string | null | undefined) {
  const queryClient = useQueryClient();
  const id = conversationId ?? '';
  return useMutation({
    mutationFn: ({ clip, duration }: { clip: Blob; duration: number }) => uploadVoiceClip(id, clip, duration),
    onSuccess: () => queryClient.invalidateQueries({ queryKey: messageKeys.conversation(id) }),
  });
}

/**
 * The permission check before the recorder opens: null when the microphone may be used, else the text that
 * tells the user why the recorder does not open.
 */
export async function checkMicrophoneAccess(): Promise<string | null> {
  const media = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined;
  if (!media || typeof media.getUserMedia !== 'function') {
    console.log('Microphone access not available in this environment');
    return MICROPHONE_REQUIRED_TEXT;
  }
  try {
    const stream = await media.getUserMedia({ audio: true });
    // The recording itself is the host's: the stream was only the permission check.
    stream.getTracks().forEach((track) => track.stop());
    return null;
  } catch (error) {
    console.error('Microphone access denied:', error);
    return MICROPHONE_REQUIRED_TEXT;
  }
}
