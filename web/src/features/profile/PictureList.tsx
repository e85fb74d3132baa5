import { DEFAULT_PROFILE_PICTURES } from '@/lib/constants';
import { useProfilePictures } from '@/features/profile/profile-hooks';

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

/** The pictures to choose from: the built-in ones, then the user's uploaded ones once they are read. */
export function PictureList({ selection, onChoose }: { selection: string; onChoose(src: string): void }) {
  const pictures = useProfilePictures();
  return (
    <ul role="listbox" aria-label="Display Picture" className="overflow-y-auto m-0 p-0 list-none" style={{ maxHeight: 200 }}>
      {DEFAULT_PROFILE_PICTURES.map((p) => (
        <PictureEntry key={p.src} src={p.src} name={p.name} selected={selection === p.src} onSelect={() => onChoose(p.src)} />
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
            onSelect={() => onChoose(p.pictureUrl)}
          />
        ))
      )}
    </ul>
  );
}
