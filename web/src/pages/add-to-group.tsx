import { mountPlaceholder } from './placeholder';

mountPlaceholder('Add To Group');
