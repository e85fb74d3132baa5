// The backend server's media search: trending lists and searches of GIFs, stickers and memes.
import { useQuery } from '@tanstack/react-query';
import { apiGet } from '@/lib/api-client';
import { replyData } from '@/lib/api-reply';

export type MediaKind = 'gifs' | 'stickers' | 'memes';
export type WinkType = 'gif' | 'sticker' | 'meme';

export interface MediaItem {
  id: string;
  url: string;
  preview?: string;
  title?: string;
}

export interface MediaPage {
  results: MediaItem[];
  total?: number;
}

export interface MediaKindEntry {
  kind: MediaKind;
  label: string;
  winkType: WinkType;
  trendingError: string;
  searchError: string;
}

export const MEDIA_KINDS: readonly MediaKindEntry[] = [
  { kind: 'gifs', label: 'GIFs', winkType: 'gif', trendingError: 'Failed to fetch trending GIFs', searchError: 'Failed to search GIFs' },
  {
    kind: 'stickers',
    label: 'Stickers',
    winkType: 'sticker',
    trendingError: 'Failed to fetch trending stickers',
    searchError: 'Failed to search stickers',
  },
  { kind: 'memes', label: 'Memes', winkType: 'meme', trendingError: 'Failed to fetch trending memes', searchError: 'Failed to search memes' },
];

export const DEFAULT_MEDIA_LIMIT = 20;

const entryOf = (kind: MediaKind) => MEDIA_KINDS.find((k) => k.kind === kind)!;

async function mediaRequest(path: string, fallback: string): Promise<MediaPage> {
  return replyData(await apiGet<MediaPage>(path), fallback);
}

function trending(kind: MediaKind, limit: number, offset: number): Promise<MediaPage> {
  return mediaRequest(`/api/media/${kind}/trending?limit=${limit}&offset=${offset}`, entryOf(kind).trendingError);
}

function search(kind: MediaKind, query: string, limit: number, offset: number): Promise<MediaPage> {
  return mediaRequest(
    `/api/media/${kind}/search?q=${encodeURIComponent(query)}&limit=${limit}&offset=${offset}`,
    entryOf(kind).searchError,
  );
}

export const getTrendingGifs = (limit = DEFAULT_MEDIA_LIMIT, offset = 0) => trending('gifs', limit, offset);
export const getTrendingStickers = (limit = DEFAULT_MEDIA_LIMIT, offset = 0) => trending('stickers', limit, offset);
export const getTrendingMemes = (limit = DEFAULT_MEDIA_LIMIT, offset = 0) => trending('memes', limit, offset);
export const searchGifs = (query: string, limit = DEFAULT_MEDIA_LIMIT, offset = 0) => search('gifs', query, limit, offset);
export const searchStickers = (query: string, limit = DEFAULT_MEDIA_LIMIT, offset = 0) => search('stickers', query, limit, offset);
export const searchMemes = (query: string, limit = DEFAULT_MEDIA_LIMIT, offset = 0) => search('memes', query, limit, offset);

export const mediaKeys = {
  trending: (kind: MediaKind, limit: number, offset: number) => ['media', kind, 'trending', limit, offset] as const,
  search: (kind: MediaKind, query: string, limit: number, offset: number) => ['media', kind, 'search', query, limit, offset] as const,
};

export function useTrendingMedia(kind: MediaKind, limit = DEFAULT_MEDIA_LIMIT, offset = 0) {
  return useQuery({ queryKey: mediaKeys.trending(kind, limit, offset), queryFn: () => trending(kind, limit, offset) });
}

export function useMediaSearch(kind: MediaKind, query: string, enabled: boolean, limit = DEFAULT_MEDIA_LIMIT, offset = 0) {
  return useQuery({
    queryKey: mediaKeys.search(kind, query, limit, offset),
    queryFn: () => search(kind, query, limit, offset),
    enabled,
  });
}

