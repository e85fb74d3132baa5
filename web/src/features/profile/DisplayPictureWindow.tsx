import { useRef } from 'react';
import { WindowFrame } from '@/lib/window';
import { PictureList } from '@/features/profile/PictureList';
import { usePictureChoice } from '@/features/profile/use-picture-choice';
import { PIXEL_FONT_STACK } from '@/lib/fonts';

const HEADING_FONT = PIXEL_FONT_STACK;

/** Content of the "My Display Picture" window. */
export function DisplayPictureWindow() {
  const choice = usePictureChoice();
  const { busy } = choice;
  const inputRef = useRef<HTMLInputElement>(null);

  return (
    <WindowFrame title="My Display Picture">
      <div className="flex flex-col flex-1 min-h-0 gap-3 p-2">
        <p>Select a picture to represent you that others will see in instant message conversations:</p>
        <div className="flex gap-3 min-h-0">
          <div className="flex flex-col flex-1 min-w-0 bg-white" style={{ border: '1px solid #7f9db9' }}>
            <div className="px-2 py-1 font-bold" style={{ background: '#ece9d8', fontFamily: HEADING_FONT }}>
              Display Picture
            </div>
            <PictureList selection={choice.selection} onChoose={choice.choose} />
          </div>
          <div className="flex flex-col gap-2 shrink-0">
            <button type="button" disabled={busy} onClick={() => inputRef.current?.click()}>
              Browse...
            </button>
            <button type="button" disabled={busy || !choice.hasPicture} onClick={choice.onRemove}>
              Remove
            </button>
            <span style={{ fontFamily: HEADING_FONT }}>Preview</span>
            <div
              className="bg-white overflow-hidden"
              style={{ width: '12rem', height: '12rem', borderStyle: 'solid', borderWidth: 2, borderColor: '#808080 #fff #fff #808080' }}
            >
              <img src={choice.selection} alt="Preview" className="w-full h-full object-cover" draggable={false} />
            </div>
          </div>
        </div>
        <input
          ref={inputRef}
          type="file"
          accept="image/jpeg,image/png,image/jpg"
          className="hidden"
          data-testid="picture-file"
          onChange={choice.onFileChosen}
        />
        <div className="flex-1" />
        {choice.errorText && (
          <div role="alert" className="px-2 py-1 text-xs" style={{ background: '#fee', border: '1px solid #c00', color: '#800' }}>
            {choice.errorText}
          </div>
        )}
        <div className="flex justify-end gap-2">
          <button type="button" disabled={busy} onClick={choice.onOk}>
            {choice.okLabel}
          </button>
          <button type="button" disabled={busy} onClick={choice.onCancel}>
            Cancel
          </button>
        </div>
      </div>
    </WindowFrame>
  );
}
