import { mountPlaceholder } from './placeholder';

mountPlaceholder('Alert');
