import { useEffect, useState } from 'react';
import { useCurrentUser } from '@/lib/auth-hooks';
import type { PresenceStatus } from '@/lib/constants';
import { ConnectionStrip, MainLayout } from '@/lib/window';
import { NewsTicker, UserHeader } from '@/features/user-header';
import { SideTabs, type SideTab } from '@/features/main-window/SideTabs';
import { AiPanelSlot, ContactListSlot, ProfileSubscription } from '@/features/main-window/slots';
import { MainMenuBar } from '@/features/main-window/MainMenuBar';
import { openAddContactWindow } from '@/features/main-window/open-windows';

export const MAIN_TABS: readonly SideTab[] = [
  { icon: '/qiv-person.png', label: 'Contacts' },
  { icon: '/qiv-ai.png', label: 'AI' },
];

function AddContactBar() {
  return (
    <button
      type="button"
      className="flex items-center gap-2 w-full px-2 py-1 text-left shrink-0 hover:bg-qiv-light-blue"
      style={{ background: 'transparent', border: 0, boxShadow: 'none', minHeight: 0 }}
      onClick={openAddContactWindow}
    >
      <img src="/qiv-add.png" alt="" className="w-12 h-12" />
      <span className="font-bold" style={{ color: '#24245D' }}>
        Add a Contact
      </span>
    </button>
  );
}

export function MainScreen() {
  const { data: user } = useCurrentUser();
  const userStatus = user?.presenceStatus;
  const [status, setStatus] = useState<PresenceStatus | string>(userStatus ?? 'online');
  const [activeTab, setActiveTab] = useState(0);

  useEffect(() => {
    if (userStatus) setStatus(userStatus);
  }, [userStatus]);

  return (
    <MainLayout title="Velmor Messenger" menu={<MainMenuBar />}>
      <ProfileSubscription />
      <ConnectionStrip />
      <UserHeader presenceStatus={status} onStatusChange={setStatus} />
      <div className="flex flex-1 min-h-0 px-1 pb-1">
        <SideTabs tabs={MAIN_TABS} activeTab={activeTab} onTabSelected={setActiveTab} />
        <div
          className="flex flex-col flex-1 min-h-0 min-w-0 bg-white rounded-md overflow-hidden -ml-px"
          style={{ border: '1px solid #B8C6EA', boxShadow: 'inset 0 1px 3px rgba(0, 0, 0, 0.12)' }}
          role="tabpanel"
          aria-label={MAIN_TABS[activeTab]?.label}
        >
          {activeTab === 0 ? (
            <>
              <AddContactBar />
              <ContactListSlot />
              <NewsTicker />
            </>
          ) : (
            <AiPanelSlot />
          )}
        </div>
      </div>
    </MainLayout>
  );
}
