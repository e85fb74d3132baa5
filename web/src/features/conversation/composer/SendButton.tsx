export function SendButton({ enabled, onClick }: { enabled: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-disabled={enabled ? undefined : true}
      onClick={() => {
        if (enabled) onClick();
      }}
      className="font-bold self-stretch"
      style={{
        width: 58,
        minWidth: 58,
        minHeight: 0,
        borderRadius: 5,
        border: '1px solid #93989C',
        background: '#FBFBFB',
        boxShadow: 'inset -4px -4px 4px #C0C9E0',
        color: enabled ? '#31497C' : '#969C9A',
        cursor: enabled ? 'pointer' : 'default',
      }}
    >
      Send
    </button>
  );
}
