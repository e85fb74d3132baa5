import { useEffect, useRef, useState, type ChangeEvent } from 'react';
import { useCurrentUser } from '@/lib/auth-hooks';
import { DEFAULT_PROFILE_PICTURES } from '@/lib/constants';
import { getCurrentWindow } from '@/lib/host/window';
import { WindowFrame } from '@/lib/window';
import {
  useProfilePictures,
  useRemoveDisplayPicture,
  useSetDisplayPicture,
  useUploadDisplayPicture,
} from '@/features/profile/profile-hooks';
import { MAX_PICTURE_BYTES, PICTURE_TOO_LARGE } from '@/features/profile/profile-service';
import { PIXEL_FONT_STACK } from '@/lib/fonts';

const HEADING_FONT = PIXEL_FONT_STACK;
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

function PictureEntry({
  src,
  name,
  selected,
  onSelect,
}: {
  src: string;
  name: string;
  selected: boolean;
  onSelect(): void;
}) {
  return (
    <li
      role="option"
      aria-selected={selected}
      className="flex items-center gap-2 px-1 py-0.5 cursor-default"
      style={selected ? { background: '#285CC1', color: '#fff' } : undefined}
      onClick={onSelect}
    >
      <span className="relative shrink-0" style={{ width: '4.5rem', height: '4.5rem' }}>
        <img src={src} alt="" className="w-full h-full object-cover" draggable={false} />
        {selected && <span aria-hidden className="absolute inset-0" style={{ background: 'rgba(40, 92, 193, 0.35)' }} />}
      </span>
      <span className="truncate">{name}</span>
    </li>
  );
}

/** Content of the "My Display Picture" window. */
export function DisplayPictureWindow() {
  const { data: user } = useCurrentUser();
  const pictures = useProfilePictures();
  const upload = useUploadDisplayPicture();
  const setPicture = useSetDisplayPicture();
  const remove = useRemoveDisplayPicture();
  const [picked, setPicked] = useState<string | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);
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
  const errorText = failure ? failure.message || 'Failed to update profile picture' : notice;
  const okLabel = upload.isPending ? 'Uploading...' : setPicture.isPending || remove.isPending ? 'Saving...' : 'OK';

  return (
    <WindowFrame title="My Display Picture">
      <div className="flex flex-col flex-1 min-h-0 gap-3 p-2">
        <p>Select a picture to represent you that others will see in instant message conversations:</p>
        <div className="flex gap-3 min-h-0">
          <div className="flex flex-col flex-1 min-w-0 bg-white" style={{ border: '1px solid #7f9db9' }}>
            <div className="px-2 py-1 font-bold" style={{ background: '#ece9d8', fontFamily: HEADING_FONT }}>
              Display Picture
            </div>
            <ul role="listbox" aria-label="Display Picture" className="overflow-y-auto m-0 p-0 list-none" style={{ maxHeight: 200 }}>
              {DEFAULT_PROFILE_PICTURES.map((p) => (
                <PictureEntry key={p.src} src={p.src} name={p.name} selected={selection === p.src} onSelect={() => choose(p.src)} />
              ))}
              {pictures.isLoading ? (
                <li className="px-2 py-1 text-gray-500">Loading...</li>
              ) : (
                (pictures.data ?? []).map((p) => (
                  <PictureEntry
                    key={p.id}
                    src={p.pictureUrl}
                    name={p.fileName}
                    selected={selection === p.pictureUrl}
                    onSelect={() => choose(p.pictureUrl)}
                  />
                ))
              )}
            </ul>
          </div>
          <div className="flex flex-col gap-2 shrink-0">
            <button type="button" disabled={busy} onClick={() => inputRef.current?.click()}>
              Browse...
            </button>
            <button type="button" disabled={busy || !currentUrl} onClick={onRemove}>
              Remove
            </button>
            <span style={{ fontFamily: HEADING_FONT }}>Preview</span>
            <div
              className="bg-white overflow-hidden"
              style={{ width: '12rem', height: '12rem', borderStyle: 'solid', borderWidth: 2, borderColor: '#808080 #fff #fff #808080' }}
            >
              <img src={selection} alt="Preview" className="w-full h-full object-cover" draggable={false} />
            </div>
          </div>
        </div>
        <input
          ref={inputRef}
          type="file"
          accept="image/jpeg,image/png,image/jpg"
          className="hidden"
          data-testid="picture-file"
          onChange={onFileChosen}
        />
        <div className="flex-1" />
        {errorText && (
          <div role="alert" className="px-2 py-1 text-xs" style={{ background: '#fee', border: '1px solid #c00', color: '#800' }}>
            {errorText}
          </div>
        )}
        <div className="flex justify-end gap-2">
          <button type="button" disabled={busy} onClick={onOk}>
            {okLabel}
          </button>
          <button type="button" disabled={busy} onClick={onCancel}>
            Cancel
          </button>
        </div>
      </div>
    </WindowFrame>
  );
}
