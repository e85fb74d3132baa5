import { mountPlaceholder } from './placeholder';

mountPlaceholder('My Display Picture');
