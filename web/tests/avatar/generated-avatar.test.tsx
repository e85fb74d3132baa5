import { act, render } from '@testing-library/react';
import { AVATAR_COLORS, GeneratedAvatar } from '@/features/avatar';
import { deriveAvatar, facePose, hashName, unit } from '@/features/avatar/avatar-math';

afterEach(() => vi.useRealTimers());

describe('derived values', () => {
  it('follow from the name abc and the bots palette', () => {
    const d = deriveAvatar('abc', AVATAR_COLORS);
    expect(d.hash).toBe(96354);
    expect(d.background).toEqual([
      { color: '#ffb238', translateX: 2, translateY: 2, rotate: 234, scale: expect.closeTo(1.4, 10) },
      { color: '#0481f6', translateX: -4, translateY: 4, rotate: -108, scale: 1.2 },
      { color: '#4edfb3', translateX: -6, translateY: -6, rotate: -342, scale: expect.closeTo(1.4, 10) },
    ]);
    expect(d).toMatchObject({
      wrapperColor: '#ffb238',
      faceColor: '#000000',
      faceTranslateX: 2,
      faceTranslateY: 6,
      eyeSpread: 4,
      mouthSpread: 0,
      faceRotate: -4,
      blinkDurationMs: 204,
      blinkIntervalMs: 3354,
      mouthPeriodMs: 1354,
    });
    expect(d.breathingAmount).toBeLessThan(0.5);
    expect(d.breathingAmount).toBeGreaterThan(0.4999);
  });

  it('of the empty name are all zero-based', () => {
    const d = deriveAvatar('', AVATAR_COLORS);
    expect(d.hash).toBe(0);
    expect(d.background.map((b) => b.color)).toEqual(AVATAR_COLORS.slice(0, 3));
    expect(d.background.map((b) => [b.translateX + 0, b.translateY + 0, b.rotate + 0, b.scale])).toEqual([
      [0, 0, 0, 1.2],
      [0, 0, 0, 1.2],
      [0, 0, 0, 1.2],
    ]);
    expect(d.wrapperColor).toBe('#0481f6');
    expect(d.faceColor).toBe('#FFFFFF');
    expect([d.faceTranslateX + 0, d.faceTranslateY + 0]).toEqual([0, 0]);
    expect([d.blinkIntervalMs, d.blinkDurationMs, d.mouthPeriodMs, d.breathingAmount]).toEqual([3000, 150, 1000, 0.3]);
  });

  it('stay non-negative when the running hash wraps through -2^31', () => {
    // 2325·31⁴ + 9·31³ + 30·31² + 12·31 + 2 = 2^31, which wraps to -2^31.
    const wrapping = String.fromCharCode(2325, 9, 30, 12, 2);
    expect(hashName(wrapping)).toBe(2147483648);
    expect(hashName(wrapping + 'a')).toBe(2147483551);
    const d = deriveAvatar(wrapping, AVATAR_COLORS);
    expect(AVATAR_COLORS).toContain(d.wrapperColor);
    expect(d.background.every((b) => AVATAR_COLORS.includes(b.color))).toBe(true);
  });

  it.each([
    [17, 8, undefined, 1],
    [17, 8, 1, 1],
    [27, 8, 1, -3],
    [96354, 0.2, undefined, 96354 % 0.2],
  ])('unit(%s, %s, %s) = %s', (x, range, k, expected) => {
    expect(unit(x, range, k)).toBe(expected);
  });

  it('a one-colour palette gives one background colour and its contrast face', () => {
    const d = deriveAvatar('Velmor Bot', ['#123456']);
    expect(new Set(d.background.map((b) => b.color))).toEqual(new Set(['#123456']));
    expect(d.faceColor).toBe('#FFFFFF');
    expect(deriveAvatar('x', ['#eeeeee']).faceColor).toBe('#000000');
  });

  it('are the same every time for the same inputs', () => {
    expect(deriveAvatar('Claude', AVATAR_COLORS)).toEqual(deriveAvatar('Claude', [...AVATAR_COLORS]));
    expect(deriveAvatar('Claude', AVATAR_COLORS)).not.toEqual(deriveAvatar('claude', AVATAR_COLORS));
  });
});

describe('face pose', () => {
  const d = deriveAvatar('abc', AVATAR_COLORS); // open 210 steps, blink 13 steps, cycle 223 steps
  it.each([
    [0, 2],
    [209, 2],
    [210, 2],
    [216, expect.closeTo(2 * Math.abs((2 * 6) / 13 - 1), 10)],
    [222, expect.closeTo(2 * Math.abs((2 * 12) / 13 - 1), 10)],
    [223, 2],
  ])('eye height at step %s', (f, height) => {
    expect(facePose(d, f).eyeHeight).toEqual(height);
  });

  it('talks and breathes on their periods', () => {
    expect(facePose(d, 0)).toMatchObject({ talking: false, breathingOffset: 0 });
    // A quarter of the mouth period (1354 / 16 / 4 ≈ 21 steps) is well inside the talking phase.
    expect(facePose(d, 21).talking).toBe(true);
    expect(facePose(d, 30).breathingOffset).toBeCloseTo(d.breathingAmount, 10);
    expect(facePose(d, 60).breathingOffset).toBeCloseTo(0, 10);
  });
});

describe('GeneratedAvatar', () => {
  it('draws a round, titled picture with its own mask and filter ids', () => {
    const { container } = render(
      <>
        <GeneratedAvatar name="abc" colors={AVATAR_COLORS} title className="w-8" />
        <GeneratedAvatar name="abc" colors={AVATAR_COLORS} square size={96} />
      </>,
    );
    const [round, square] = Array.from(container.querySelectorAll('svg'));
    expect(round).toHaveAttribute('viewBox', '0 0 80 80');
    expect(round).toHaveAttribute('role', 'img');
    expect(round).toHaveClass('w-8');
    expect(round!.querySelector('title')?.textContent).toBe('abc');
    expect(round!.querySelector('mask rect')).toHaveAttribute('rx', '160');
    expect(round).not.toHaveAttribute('width');
    expect(square!.querySelector('title')).toBeNull();
    expect(square!.querySelector('mask rect')).not.toHaveAttribute('rx');
    expect(square).toHaveAttribute('width', '96');
    const ids = Array.from(container.querySelectorAll('mask, filter')).map((el) => el.id);
    expect(new Set(ids).size).toBe(4);
    expect(ids.filter((id) => id.startsWith('filter_'))).toHaveLength(2);
    const firstMask = round!.querySelector('mask')!.id;
    expect(round!.querySelector('g')).toHaveAttribute('mask', `url(#${firstMask})`);
    expect(round!.querySelector('rect:not(mask rect)')).toHaveAttribute('fill', '#ffb238');
    expect(round!.querySelector('[data-part="face"]')).toHaveAttribute(
      'transform',
      'translate(2 6) rotate(-4 40 40) scale(2.5)',
    );
  });

  it('animates every 16 ms from when it is shown and stops when removed', () => {
    vi.useFakeTimers();
    const { container, unmount } = render(<GeneratedAvatar name="abc" colors={AVATAR_COLORS} />);
    const eyes = () => Array.from(container.querySelectorAll('[data-part="face"] rect')).map((r) => r.getAttribute('height'));
    expect(eyes()).toEqual(['2', '2']);
    act(() => vi.advanceTimersByTime(16 * 216));
    const closing = String(2 * Math.abs((2 * 6) / 13 - 1));
    expect(eyes()).toEqual([closing, closing]);
    expect(container.querySelector('[data-part="face"] path')).toHaveAttribute('fill', '#000000');
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
