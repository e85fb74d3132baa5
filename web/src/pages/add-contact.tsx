import { mountPlaceholder } from './placeholder';

mountPlaceholder('Add a Contact');
