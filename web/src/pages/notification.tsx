import { renderApp } from '@/lib/window';
import { NotificationToast } from '@/features/toast';

// Toast windows draw no title bar: the toast fills its window.
renderApp(document.getElementById('root'), NotificationToast);
