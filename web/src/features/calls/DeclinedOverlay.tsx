/** The box centred over the window while the overlay text is set ("Call declined"). */
export function CallOverlay({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <div className="absolute inset-0 flex items-center justify-center pointer-events-none z-50">
      <div
        className="bg-white rounded-md shadow-lg px-6 py-3 font-bold"
        style={{ border: '2px solid #31497C', color: '#31497C' }}
        role="status"
        data-testid="call-overlay"
      >
        {text}
      </div>
    </div>
  );
}
