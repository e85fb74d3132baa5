import { mountPlaceholder } from './placeholder';

mountPlaceholder('Options');
