export interface SideTab {
  icon: string;
  label: string;
}

export interface SideTabsProps {
  tabs: readonly SideTab[];
  activeTab: number;
  onTabSelected(index: number): void;
}

const TAB_PATH = 'M0 4Q0 0 4 0L48 0 48 85 48 85Q38 73 25 67 0 54 0 47Z';

export function SideTabs({ tabs, activeTab, onTabSelected }: SideTabsProps) {
  return (
    <div className="flex flex-col w-14 shrink-0 pt-1" role="tablist" aria-orientation="vertical">
      {tabs.map((tab, index) => {
        const active = index === activeTab;
        return (
          <button
            key={tab.label}
            type="button"
            role="tab"
            aria-selected={active}
            aria-label={tab.label}
            title={tab.label}
            className={`relative w-14 h-28 p-0 ${index > 0 ? '-mt-6' : ''}`}
            style={{
              zIndex: active ? 30 : tabs.length - index,
              background: 'transparent',
              border: 0,
              boxShadow: 'none',
              minWidth: 0,
              minHeight: 0,
            }}
            onClick={() => onTabSelected(index)}
          >
            <svg
              aria-hidden
              className="absolute inset-0 w-full h-full"
              viewBox="0 0 48 85"
              preserveAspectRatio="none"
              style={active ? undefined : { filter: 'drop-shadow(0 1px 1px #C0C9DE)' }}
            >
              <path
                d={TAB_PATH}
                fill={active ? '#FFFFFF' : '#F3F5FB'}
                stroke="#B8C6EA"
                strokeWidth={1}
                vectorEffect="non-scaling-stroke"
              />
            </svg>
            <span className="absolute inset-x-0 top-2 flex justify-center">
              <img src={tab.icon} alt="" className="max-w-none" style={{ height: 40 }} draggable={false} />
            </span>
          </button>
        );
      })}
    </div>
  );
}
