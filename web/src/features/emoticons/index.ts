export {
  EMOTICONS,
  SHORTCUTS_BY_LENGTH,
  findEmoticons,
  getEmoticonById,
  getEmoticonByShortcut,
  getEmoticonRuns,
} from '@/features/emoticons/emoticon-catalog';
export type { Emoticon, EmoticonCategory, EmoticonMatch, EmoticonRun } from '@/features/emoticons/emoticon-catalog';
export { EmoticonText } from '@/features/emoticons/EmoticonText';
