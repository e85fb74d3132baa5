import { useRef, useState } from 'react';
import { useSendNudge } from '@/features/messages';
import { checkMicrophoneAccess } from '@/features/voice-clips';
import type { ComposerContext } from '@/features/conversation/slots';

/**
 * What the composer sends beside its text: a handwriting picture, and a nudge, one request at a time per
 * window and none before the conversation is known (a failed one reports why in the window).
 */
export function useComposerSends({ conversationId, sendMessage }: Pick<ComposerContext, 'conversationId' | 'sendMessage'>) {
  const nudge = useSendNudge(conversationId);
  const nudgeRunning = useRef(false);

  const sendHandwriting = (imageData: string) => {
    if (!conversationId) return;
    sendMessage
      .mutateAsync({ conversationId, content: 'Handwriting', messageType: 'image', metadata: { imageData } })
      .catch((error: unknown) => console.error('Failed to send handwriting:', error));
  };

  const sendNudge = () => {
    if (!conversationId || nudgeRunning.current || nudge.isPending) return;
    nudgeRunning.current = true;
    nudge.mutate(undefined, {
      onError: (error) => {
        console.error('Failed to send nudge:', error);
        sendMessage.report(error.message);
      },
      onSettled: () => {
        nudgeRunning.current = false;
      },
    });
  };

  return { sendHandwriting, sendNudge, nudgePending: nudge.isPending };
}

/**
 * The voice-clip recorder's place in the composer: it opens after the microphone permission check (a refused
 * microphone is told in the window, where send failures are); a click while it is open closes it again (also
 * when its recording could not start, so that the text box always comes back).
 */
export function useRecorderToggle(report: (reason: string) => void) {
  const [recorderOpen, setRecorderOpen] = useState(false);
  const checkingMicrophone = useRef(false);
  const toggleRecorder = () => {
    if (recorderOpen) {
      setRecorderOpen(false);
      return;
    }
    if (checkingMicrophone.current) return;
    checkingMicrophone.current = true;
    void checkMicrophoneAccess()
      .then((refusal) => {
        if (refusal) report(refusal);
        else setRecorderOpen(true);
      })
      .finally(() => {
        checkingMicrophone.current = false;
      });
  };
  return { recorderOpen, toggleRecorder, closeRecorder: () => setRecorderOpen(false) };
}
