import { mountPlaceholder } from './placeholder';

mountPlaceholder('Remove Contact');
