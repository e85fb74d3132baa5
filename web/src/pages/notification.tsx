import { mountPlaceholder } from './placeholder';

mountPlaceholder('Notification');
