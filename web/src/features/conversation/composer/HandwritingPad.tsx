import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { SendButton } from '@/features/conversation/composer/SendButton';

const PAD_HEIGHT = 45;

function paintWhite(canvas: HTMLCanvasElement) {
  const context = canvas.getContext('2d');
  if (!context) return;
  context.fillStyle = '#FFFFFF';
  context.fillRect(0, 0, canvas.width, canvas.height);
}

/** The drawing pad of "handwrite" mode; `onSend` gets the drawing as a PNG data URL. */
export function HandwritingPad({ onSend }: { onSend: (imageData: string) => void }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const drawing = useRef(false);
  const [hasDrawing, setHasDrawing] = useState(false);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const rect = canvas.getBoundingClientRect();
    canvas.width = Math.round(rect.width);
    canvas.height = Math.round(rect.height);
    paintWhite(canvas);
    const context = canvas.getContext('2d');
    if (context) {
      context.strokeStyle = '#000000';
      context.lineWidth = 2;
      context.lineCap = 'round';
      context.lineJoin = 'round';
    }
  }, []);

  const point = (event: MouseEvent<HTMLCanvasElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    return { x: event.clientX - rect.left, y: event.clientY - rect.top };
  };

  const start = (event: MouseEvent<HTMLCanvasElement>) => {
    const context = canvasRef.current?.getContext('2d');
    if (!context) return;
    const { x, y } = point(event);
    context.beginPath();
    context.moveTo(x, y);
    drawing.current = true;
  };
  const move = (event: MouseEvent<HTMLCanvasElement>) => {
    if (!drawing.current) return;
    const context = canvasRef.current?.getContext('2d');
    if (!context) return;
    const { x, y } = point(event);
    context.lineTo(x, y);
    context.stroke();
    setHasDrawing(true);
  };
  const end = () => {
    drawing.current = false;
  };

  const send = () => {
    const canvas = canvasRef.current;
    if (!canvas || !hasDrawing) return;
    const imageData = canvas.toDataURL('image/png');
    onSend(imageData);
    paintWhite(canvas);
    setHasDrawing(false);
  };

  return (
    <div className="flex gap-1 p-1" data-testid="handwriting-pad">
      <canvas
        ref={canvasRef}
        className="flex-1 min-w-0 bg-white border border-gray-300 cursor-crosshair"
        style={{ height: PAD_HEIGHT }}
        onMouseDown={start}
        onMouseMove={move}
        onMouseUp={end}
        onMouseLeave={end}
      />
      <SendButton enabled={hasDrawing} onClick={send} />
    </div>
  );
}
