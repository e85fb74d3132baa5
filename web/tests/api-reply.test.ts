import { replyData, replyOutcome } from '@/lib/api-reply';

// Every API function unwraps its reply here: an envelope without `success` or without `data` is an error
// whose text is the server's message, or else the function's own text.
describe('reply envelopes', () => {
  const fixed = 'Failed to do it';
  it.each([
    ['success with data', { success: true, data: { contact: { id: 'c1' } } }, { ok: true, data: { contact: { id: 'c1' } } }],
    ['a list as data', { success: true, data: [] }, { ok: true, data: [] }],
    ['a refusal with its text', { success: false, error: 'Contact not found' }, { ok: false, error: 'Contact not found' }],
    ['a refusal without text', { success: false }, { ok: false, error: fixed }],
    ['an empty error text', { success: false, error: '' }, { ok: false, error: fixed }],
    ['an error that is no text', { success: false, error: { code: 1 } }, { ok: false, error: fixed }],
    ['success without data', { success: true }, { ok: false, error: fixed }],
    ['success with null data', { success: true, data: null }, { ok: false, error: fixed }],
    ['success with empty data', { success: true, data: {} }, { ok: false, error: fixed }],
    ['data without success', { data: { contact: {} } }, { ok: false, error: fixed }],
    ['a success that is no boolean', { success: 'yes', data: { a: 1 } }, { ok: false, error: fixed }],
    ['no envelope at all', null, { ok: false, error: fixed }],
    ['a text', 'ok', { ok: false, error: fixed }],
  ])('%s', (_name, envelope, want) => {
    expect(replyOutcome(envelope, fixed)).toEqual(want);
  });

  it('a call whose data nobody reads needs only success', () => {
    expect(replyOutcome({ success: true }, fixed, { needsData: false })).toEqual({ ok: true, data: undefined });
    expect(replyOutcome({ success: false, error: 'Nope' }, fixed, { needsData: false })).toEqual({ ok: false, error: 'Nope' });
  });

  it('replyData throws the outcome\'s text', () => {
    expect(replyData({ success: true, data: { n: 1 } }, fixed)).toEqual({ n: 1 });
    expect(() => replyData({ success: false, error: 'Server says no' }, fixed)).toThrow(new Error('Server says no'));
    expect(() => replyData({ success: true, data: {} }, fixed)).toThrow(new Error(fixed));
  });
});
