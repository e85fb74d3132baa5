import { useEffect, useRef, useState, type ChangeEvent } from 'react';
import { useCurrentUser } from '@/lib/auth-hooks';
import { DEFAULT_PROFILE_PICTURES } from '@/lib/constants';
import { getCurrentWindow } from '@/lib/host/window';
import {
  useRemoveDisplayPicture,
  useSetDisplayPicture,
  useUploadDisplayPicture,
} from '@/features/profile/profile-hooks';
import { MAX_PICTURE_BYTES, PICTURE_TOO_LARGE } from '@/features/profile/profile-service';

export const NOT_A_PICTURE = 'The chosen file is not a picture. Choose a JPEG or PNG image.';

interface Pending {
  file: File;
  previewUrl: string;
}

function closeWindow(): void {
  getCurrentWindow()
    .close()
    .catch((error: unknown) => console.error('Failed to close window:', error));
}

/**
 * The display picture being chosen: a listed picture or a file from disk (previewed from a local address
 * until it is uploaded), and what OK, Remove and Cancel do with it. The window closes once its choice is
 * saved; a refusal stays in the window, with its reason.
 */
export function usePictureChoice() {
  const { data: user } = useCurrentUser();
  const upload = useUploadDisplayPicture();
  const setPicture = useSetDisplayPicture();
  const remove = useRemoveDisplayPicture();
  const [picked, setPicked] = useState<string | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const pendingRef = useRef<Pending | null>(null);

  const currentUrl = user?.displayPictureUrl ?? '';
  const selection = picked ?? (currentUrl || DEFAULT_PROFILE_PICTURES[0]!.src);
  const busy = upload.isPending || setPicture.isPending || remove.isPending;

  const replacePending = (next: Pending | null) => {
    if (pendingRef.current && pendingRef.current !== next) URL.revokeObjectURL(pendingRef.current.previewUrl);
    pendingRef.current = next;
    setPending(next);
  };

  // A preview address still held when the window goes is released with it.
  useEffect(
    () => () => {
      if (pendingRef.current) URL.revokeObjectURL(pendingRef.current.previewUrl);
      pendingRef.current = null;
    },
    [],
  );

  const resetErrors = () => {
    setNotice(null);
    upload.reset();
    setPicture.reset();
    remove.reset();
  };

  const choose = (src: string) => {
    replacePending(null);
    setNotice(null);
    setPicked(src);
  };

  const onFileChosen = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    if (!file.type.startsWith('image/')) {
      setNotice(NOT_A_PICTURE);
      return;
    }
    if (file.size > MAX_PICTURE_BYTES) {
      setNotice(PICTURE_TOO_LARGE);
      return;
    }
    setNotice(null);
    const previewUrl = URL.createObjectURL(file);
    replacePending({ file, previewUrl });
    setPicked(previewUrl);
  };

  const onOk = () => {
    resetErrors();
    if (pending) {
      upload.mutate(pending.file, {
        onSuccess: () => {
          replacePending(null);
          closeWindow();
        },
      });
    } else if (picked !== null && picked !== currentUrl) {
      setPicture.mutate(picked, { onSuccess: closeWindow });
    } else {
      closeWindow();
    }
  };

  const onRemove = () => {
    resetErrors();
    remove.mutate('', {
      onSuccess: () => {
        replacePending(null);
        closeWindow();
      },
    });
  };

  const onCancel = () => {
    replacePending(null);
    closeWindow();
  };

  const failure = upload.error || setPicture.error || remove.error;
  return {
    selection,
    hasPicture: currentUrl !== '',
    busy,
    errorText: failure ? failure.message || 'Failed to update profile picture' : notice,
    okLabel: upload.isPending ? 'Uploading...' : setPicture.isPending || remove.isPending ? 'Saving...' : 'OK',
    choose,
    onFileChosen,
    onOk,
    onRemove,
    onCancel,
  };
}
