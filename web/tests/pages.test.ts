import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

// Every window's page: its title, language, transparent background and empty root.
const pages: Array<[string, string]> = [
  ['index.html', 'Velmor Messenger'],
  ['chat-window.html', 'Chat'],
  ['options.html', 'Options'],
  ['profile-picture-upload.html', 'My Display Picture'],
  ['add-contact.html', 'Add a Contact'],
  ['add-group.html', 'Add a Group'],
  ['add-to-group.html', 'Add To Group'],
  ['remove-contact.html', 'Remove Contact'],
  ['alert-dialog.html', 'Alert'],
  ['notification.html', 'Notification'],
];

describe.each(pages)('%s', (file, title) => {
  const doc = new DOMParser().parseFromString(
    readFileSync(resolve(__dirname, '..', file), 'utf8'),
    'text/html',
  );
  it('has its title, language and transparent background', () => {
    expect(doc.title).toBe(title);
    expect(doc.documentElement.lang).toBe('en');
    expect(doc.documentElement.getAttribute('style')).toBe('background: transparent;');
  });
  it('has one module script and an empty root', () => {
    expect(doc.querySelectorAll('script[type="module"]')).toHaveLength(1);
    expect(doc.getElementById('root')?.childNodes).toHaveLength(0);
  });
});

describe("the product's name", () => {
  it("is the host's identity record's", async () => {
    const { PRODUCT_NAME } = await import('@/lib/constants');
    const context = readFileSync(resolve(__dirname, '..', '..', 'host', 'src', 'app', 'context.cpp'), 'utf8');
    expect(context).toContain(`QStringLiteral("${PRODUCT_NAME}")`);
  });
});
