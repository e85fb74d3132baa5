/** The product's name, as the application context names it (the host's identity record). */
export const PRODUCT_NAME = 'Velmor Messenger';

/** What a window says when the microphone was refused to it (a voice call, a voice clip). */
export const MICROPHONE_REQUIRED_TEXT = 'Microphone access is required. Please grant permissions and try again.';

/** The program's own cross-window events; each value equals its key. */
export const WINDOW_EVENTS = {
  ADD_GROUP: 'ADD_GROUP',
  UPDATE_GROUPS: 'UPDATE_GROUPS',
  NUDGE_RECEIVED: 'NUDGE_RECEIVED',
  BLOCK_UPDATED: 'BLOCK_UPDATED',
  CALL_EVENTS: 'CALL_EVENTS',
} as const;

/** Presence values shared by the whole front end. */
export type PresenceStatus =
  | 'online'
  | 'away'
  | 'be_right_back'
  | 'on_the_phone'
  | 'out_to_lunch'
  | 'busy'
  | 'appear_offline'
  | 'offline';

export interface PresenceStatusEntry {
  value: Exclude<PresenceStatus, 'offline'>;
  label: string;
  /** Tailwind background class of the status dot. */
  dotClass: string;
}

/** The statuses a user can choose, in menu order. */
export const PRESENCE_STATUSES: readonly PresenceStatusEntry[] = [
  { value: 'online', label: 'Online', dotClass: 'bg-qiv-online' },
  { value: 'away', label: 'Away', dotClass: 'bg-qiv-away' },
  { value: 'be_right_back', label: 'Be Right Back', dotClass: 'bg-qiv-away' },
  { value: 'on_the_phone', label: 'On The Phone', dotClass: 'bg-qiv-away' },
  { value: 'out_to_lunch', label: 'Out To Lunch', dotClass: 'bg-qiv-away' },
  { value: 'busy', label: 'Busy', dotClass: 'bg-qiv-busy' },
  { value: 'appear_offline', label: 'Appear Offline', dotClass: 'bg-gray-400' },
];

/** The table row shown for a status; unknown values ("offline", none) show as "Appear Offline". */
export function presenceStatusEntry(status: string | null | undefined): PresenceStatusEntry {
  return (
    PRESENCE_STATUSES.find((entry) => entry.value === status) ??
    (PRESENCE_STATUSES[PRESENCE_STATUSES.length - 1] as PresenceStatusEntry)
  );
}

export interface DefaultProfilePicture {
  file: string;
  name: string;
  /** Path of the picture among the page's assets. */
  src: string;
}

const DEFAULT_PICTURE_DIR = '/default-profile-pictures/';

/** The built-in display pictures, in the display-picture window's order; the first is the default. */
export const DEFAULT_PROFILE_PICTURES: readonly DefaultProfilePicture[] = (
  [
    ['friendly_dog.png', 'Friendly Dog'],
    ['beach_chairs.png', 'Beach Chairs'],
    ['chess_pieces.png', 'Chess Pieces'],
    ['dirt_bike.png', 'Dirt Bike'],
    ['orange_daisy.png', 'Orange Daisy'],
    ['palm_trees.png', 'Palm Trees'],
    ['rocket_launch.png', 'Rocket Launch'],
    ['rubber_ducky.png', 'Rubber Ducky'],
    ['running_horses.png', 'Running Horses'],
    ['skateboarder.png', 'Skateboarder'],
    ['soccer_ball.png', 'Soccer Ball'],
  ] as const
).map(([file, name]) => ({ file, name, src: DEFAULT_PICTURE_DIR + file }));

/** The default display picture. */
export const DEFAULT_PROFILE_PICTURE_URL = DEFAULT_PICTURE_DIR + 'friendly_dog.png';

/** The sign-in screen's rotation: the same pictures in the order of their file names. */
export const SIGN_IN_PICTURES: readonly string[] = DEFAULT_PROFILE_PICTURES.map((p) => p.file)
  .slice()
  .sort()
  .map((file) => DEFAULT_PICTURE_DIR + file);
