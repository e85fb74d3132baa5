import { mountPlaceholder } from './placeholder';

mountPlaceholder('Velmor Messenger');
