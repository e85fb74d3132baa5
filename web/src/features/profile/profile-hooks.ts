import { useEffect } from 'react';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { authKeys, useCurrentUser, type CurrentUser } from '@/lib/auth-hooks';
import { refreshQueries } from '@/lib/query-refresh';
import {
  getProfilePictures,
  removeDisplayPicture,
  setDisplayPicture,
  subscribeToProfileChanges,
  unsubscribeFromProfileChanges,
  updateProfile,
  uploadDisplayPicture,
  type ProfileFields,
  type ProfileUpdateData,
} from '@/features/profile/profile-service';

/** The keys of this feature's queries. */
export const profileKeys = {
  pictures: ['profilePictures'] as const,
};

export function useUpdateProfile() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (fields: ProfileFields) => updateProfile(fields),
    onSuccess: (data: ProfileUpdateData) => {
      queryClient.setQueryData(authKeys.currentUser, data.user);
    },
  });
}

function useUserReplacingMutation(run: (arg: string) => Promise<ProfileUpdateData>) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: run,
    onSuccess: (data: ProfileUpdateData) => {
      queryClient.setQueryData(authKeys.currentUser, data.user);
      void queryClient.invalidateQueries({ queryKey: authKeys.currentUser });
    },
  });
}

export function useSetDisplayPicture() {
  return useUserReplacingMutation((url: string) => setDisplayPicture(url));
}

export function useRemoveDisplayPicture() {
  return useUserReplacingMutation(() => removeDisplayPicture());
}

export function useUploadDisplayPicture() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (file: File) => uploadDisplayPicture(file),
    onSuccess: () => {
      void queryClient.invalidateQueries({ queryKey: profileKeys.pictures });
      void queryClient.invalidateQueries({ queryKey: authKeys.currentUser });
    },
  });
}

export function useProfilePictures() {
  return useQuery({
    queryKey: profileKeys.pictures,
    queryFn: async () => (await getProfilePictures()).pictures ?? [],
    staleTime: 300_000,
  });
}

/** Keeps the cached current user in step with the change feed of the user's own row. */
export function useProfileSubscription(): void {
  const queryClient = useQueryClient();
  const { data: user } = useCurrentUser();
  const userId = user?.id;

  useEffect(() => {
    if (!userId) return undefined;
    console.log('Setting up profile subscription for user:', userId);
    const channel = subscribeToProfileChanges(userId, (changed) => {
      queryClient.setQueryData<CurrentUser | null>(authKeys.currentUser, (old) =>
        (old ? { ...old, ...changed } : changed) as CurrentUser,
      );
      void refreshQueries(queryClient, { queryKey: authKeys.currentUser });
    }, () => void refreshQueries(queryClient, { queryKey: authKeys.currentUser }));
    return () => {
      console.log('Cleaning up profile subscription');
      unsubscribeFromProfileChanges(channel);
    };
  }, [userId, queryClient]);
}
