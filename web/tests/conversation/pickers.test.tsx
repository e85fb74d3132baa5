import { fireEvent, render, screen } from '@testing-library/react';
import { EmoticonPicker } from '@/features/conversation/composer/EmoticonPicker';
import { FormatPicker } from '@/features/conversation/composer/FormatPicker';

// The composer's pop-ups close at a press of any mouse button outside them, and at none inside.
const BUTTONS: Array<[string, number]> = [
  ['primary', 0],
  ['middle', 1],
  ['secondary', 2],
];

describe('composer pop-ups and outside presses', () => {
  it.each(BUTTONS)('the emoticon picker closes at a %s press outside, not inside', (_name, button) => {
    const onClose = vi.fn();
    render(
      <>
        <textarea aria-label="Message" />
        <EmoticonPicker onSelect={vi.fn()} onClose={onClose} />
      </>,
    );
    fireEvent.mouseDown(screen.getByTestId('emoticon-picker'), { button });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByRole('textbox', { name: 'Message' }), { button });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each(BUTTONS)('the format picker and its palette close at a %s press outside them', (_name, button) => {
    const onClose = vi.fn();
    render(
      <>
        <textarea aria-label="Message" />
        <FormatPicker formatting={{}} onChange={vi.fn()} onClose={onClose} />
      </>,
    );
    fireEvent.click(screen.getByTitle('Text Color'));
    expect(screen.getByTestId('color-palette')).toBeInTheDocument();
    // a press on the picker outside the palette closes the palette only
    fireEvent.mouseDown(screen.getByTestId('format-picker'), { button });
    expect(screen.queryByTestId('color-palette')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByRole('textbox', { name: 'Message' }), { button });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
