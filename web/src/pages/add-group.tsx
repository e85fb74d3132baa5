import { mountPlaceholder } from './placeholder';

mountPlaceholder('Add a Group');
