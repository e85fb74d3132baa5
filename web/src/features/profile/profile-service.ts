// The signed-in user's own profile at the backend server: name and personal message, display pictures, and the
// change feed of the user's own row.
import type { RealtimeChannel } from '@supabase/supabase-js';
import { apiGet, apiPut, getAuthHeaders, type ApiResponse } from '@/lib/api-client';
import { replyData, replyError } from '@/lib/api-reply';
import { backendClient } from '@/lib/backend-client';
import { subscribeWithSession } from '@/lib/realtime-session';
import { API_BASE_URL } from '@/lib/config';
import type { CurrentUser } from '@/lib/auth-hooks';
import type { PresenceStatus } from '@/lib/constants';

export interface ProfileFields {
  displayName?: string;
  personalMessage?: string;
}

export interface ProfileUpdateData {
  user: CurrentUser;
}

export interface ProfilePicture {
  id: string;
  pictureUrl: string;
  fileName: string;
  createdAt?: string;
}

export interface ProfilePicturesData {
  pictures: ProfilePicture[];
}

export interface UploadDisplayPictureData {
  user: CurrentUser;
  picture?: ProfilePicture;
}

/** The user record as the own-profile change feed delivers it. */
export interface RealtimeUser {
  id: string;
  email: string;
  username: string;
  displayName: string;
  personalMessage: string;
  displayPictureUrl: string;
  presenceStatus: PresenceStatus | string;
  lastSeen: Date;
  createdAt: Date;
  updatedAt: Date;
}

export const ACCEPTED_PICTURE_TYPES: readonly string[] = ['image/jpeg', 'image/png', 'image/jpg'];
export const MAX_PICTURE_BYTES = 5_242_880;
export const INVALID_PICTURE_TYPE = 'Invalid file type. Only JPEG and PNG images are allowed';
export const PICTURE_TOO_LARGE = 'Image size must be less than 5MB';

export async function updateProfile(fields: ProfileFields): Promise<ProfileUpdateData> {
  return replyData(await apiPut<ProfileUpdateData>('/api/users/profile', fields), 'Failed to update profile');
}

export async function setDisplayPicture(displayPictureUrl: string): Promise<ProfileUpdateData> {
  return replyData(
    await apiPut<ProfileUpdateData>('/api/users/profile', { displayPictureUrl }),
    'Failed to set display picture',
  );
}

export async function getProfilePictures(): Promise<ProfilePicturesData> {
  return replyData(await apiGet<ProfilePicturesData>('/api/users/profile-pictures'), 'Failed to fetch profile pictures');
}

/** Why a picture file cannot be uploaded, or null when it can. */
export function pictureFileProblem(file: Pick<File, 'type' | 'size'>): string | null {
  if (!ACCEPTED_PICTURE_TYPES.includes(file.type)) return INVALID_PICTURE_TYPE;
  if (file.size > MAX_PICTURE_BYTES) return PICTURE_TOO_LARGE;
  return null;
}

async function readReply<T>(response: Response, fallback: string): Promise<T> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(await response.text());
  } catch {
    throw new Error(response.ok ? 'Invalid response from server' : `HTTP error ${response.status}`);
  }
  if (!response.ok) throw new Error(replyError(parsed) ?? `HTTP error ${response.status}`);
  return replyData(parsed as ApiResponse<T>, fallback);
}

function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error('Network error');
}

export async function uploadDisplayPicture(file: File): Promise<UploadDisplayPictureData> {
  const problem = pictureFileProblem(file);
  if (problem) throw new Error(problem);
  try {
    const form = new FormData();
    form.append('file', file, file.name);
    const response = await fetch(`${API_BASE_URL}/api/users/display-picture`, {
      method: 'POST',
      headers: await getAuthHeaders(),
      body: form,
    });
    return await readReply<UploadDisplayPictureData>(response, 'Failed to upload display picture');
  } catch (error) {
    console.error('Display picture upload failed:', error);
    throw asError(error);
  }
}

export async function removeDisplayPicture(): Promise<ProfileUpdateData> {
  try {
    const response = await fetch(`${API_BASE_URL}/api/users/display-picture`, {
      method: 'DELETE',
      headers: { ...(await getAuthHeaders()), 'Content-Type': 'application/json' },
    });
    return await readReply<ProfileUpdateData>(response, 'Failed to remove display picture');
  } catch (error) {
    console.error('Remove display picture failed:', error);
    throw asError(error);
  }
}

function textOr(value: unknown, fallback: string): string {
  return typeof value === 'string' && value !== '' ? value : fallback;
}

function dateOrNow(value: unknown): Date {
  if (typeof value === 'string' || typeof value === 'number') {
    const date = new Date(value);
    if (!Number.isNaN(date.getTime())) return date;
  }
  return new Date();
}

/** Maps a `users` row of the change feed (snake_case columns) to the user record. */
export function mapRealtimeUser(row: Record<string, unknown>): RealtimeUser {
  return {
    id: String(row.id ?? ''),
    email: textOr(row.email, ''),
    username: textOr(row.username, ''),
    displayName: textOr(row.display_name, ''),
    personalMessage: textOr(row.personal_message, ''),
    displayPictureUrl: textOr(row.display_picture_url, ''),
    presenceStatus: textOr(row.presence_status, 'offline'),
    lastSeen: dateOrNow(row.last_seen),
    createdAt: dateOrNow(row.created_at),
    updatedAt: dateOrNow(row.updated_at),
  };
}

/**
 * Follows changes of the user's own row, once the session is in the realtime client; `onSubscribed` runs
 * at each (re)join. Yields the channel for `unsubscribeFromProfileChanges`.
 */
export function subscribeToProfileChanges(
  userId: string,
  callback: (user: RealtimeUser) => void,
  onSubscribed?: () => void,
): RealtimeChannel {
  const channel = backendClient.channel(`profile:${userId}`);
  channel
    .on(
      'postgres_changes',
      { event: 'UPDATE', schema: 'public', table: 'users', filter: `id=eq.${userId}` },
      (payload: { new?: Record<string, unknown> }) => {
        console.log('Profile change detected:', payload);
        callback(mapRealtimeUser(payload.new ?? {}));
      },
    );
  subscribeWithSession(channel, {
    onStatus: (status) => console.log('Profile subscription status: ' + status),
    onSubscribed,
  });
  return channel;
}

export function unsubscribeFromProfileChanges(channel: RealtimeChannel): void {
  backendClient.removeChannel(channel).catch((error: unknown) => {
    console.error('Failed to remove profile channel:', error);
  });
  console.log('Unsubscribed from profile changes');
}
