export {
  updateProfile,
  setDisplayPicture,
  getProfilePictures,
  uploadDisplayPicture,
  removeDisplayPicture,
  subscribeToProfileChanges,
  unsubscribeFromProfileChanges,
  mapRealtimeUser,
  pictureFileProblem,
  ACCEPTED_PICTURE_TYPES,
  MAX_PICTURE_BYTES,
} from '@/features/profile/profile-service';
export type {
  ProfileFields,
  ProfilePicture,
  ProfilePicturesData,
  ProfileUpdateData,
  RealtimeUser,
  UploadDisplayPictureData,
} from '@/features/profile/profile-service';
export {
  useUpdateProfile,
  useSetDisplayPicture,
  useRemoveDisplayPicture,
  useUploadDisplayPicture,
  useProfilePictures,
  useProfileSubscription,
  profileKeys,
} from '@/features/profile/profile-hooks';
export { DisplayPictureWindow } from '@/features/profile/DisplayPictureWindow';
