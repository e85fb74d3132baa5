import { mountPlaceholder } from './placeholder';

mountPlaceholder('Chat');
