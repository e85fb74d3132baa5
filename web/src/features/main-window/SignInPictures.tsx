import { useEffect, useState } from 'react';
import { SIGN_IN_PICTURES } from '@/lib/constants';

const PICTURE_INTERVAL_MS = 5000;

/** The sign-in form's picture frame, fading from one picture to the next every few seconds while shown. */
export function SignInPictures({ shown = true }: { shown?: boolean }) {
  const [pictureIndex, setPictureIndex] = useState(0);

  useEffect(() => {
    if (!shown) return;
    const timer = setInterval(
      () => setPictureIndex((index) => (index + 1) % SIGN_IN_PICTURES.length),
      PICTURE_INTERVAL_MS,
    );
    return () => clearInterval(timer);
  }, [shown]);

  return (
    <div
      className="relative w-44 h-44 shrink-0 bg-white rounded-md overflow-hidden mb-3"
      style={{ border: '1px solid #78859E' }}
      data-testid="sign-in-pictures"
    >
      {SIGN_IN_PICTURES.map((src, index) => (
        <img
          key={src}
          src={src}
          alt=""
          className="absolute inset-0 w-full h-full object-cover transition-opacity duration-1000"
          style={{ opacity: index === pictureIndex ? 1 : 0 }}
        />
      ))}
    </div>
  );
}
