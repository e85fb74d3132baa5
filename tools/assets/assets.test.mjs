// Checks the committed pictures, emoticons, sounds and fonts under web/public
// against asset-list.txt by reading their headers (no packages needed):
//   node --test tools/assets/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const pub = join(root, 'web', 'public');

const entries = readFileSync(join(here, 'asset-list.txt'), 'utf8')
  .split('\n')
  .filter((l) => l.trim() && !l.startsWith('#'))
  .map((l) => {
    const [path, size] = l.trim().split(/\s+/);
    return { path, size };
  });

function pngInfo(buf) {
  const sig = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  assert.deepEqual([...buf.subarray(0, 8)], sig, 'PNG signature');
  assert.equal(buf.toString('latin1', 12, 16), 'IHDR');
  return { width: buf.readUInt32BE(16), height: buf.readUInt32BE(20), depth: buf[24], colourType: buf[25] };
}

// Walks a GIF's blocks: frame count, whether every frame names a transparent
// index, the loop extension and the logical screen size.
function gifInfo(buf) {
  const magic = buf.toString('latin1', 0, 6);
  assert.ok(magic === 'GIF89a' || magic === 'GIF87a', 'GIF signature');
  const width = buf.readUInt16LE(6);
  const height = buf.readUInt16LE(8);
  const flags = buf[10];
  let p = 13;
  if (flags & 0x80) p += 3 * (1 << ((flags & 7) + 1));
  let frames = 0;
  let transparentFrames = 0;
  let pendingTransparent = false;
  let loops = false;
  const skipSubBlocks = () => {
    while (p < buf.length) {
      const n = buf[p++];
      if (n === 0) return;
      p += n;
    }
    throw new Error('GIF data ends inside a block');
  };
  for (;;) {
    assert.ok(p < buf.length, 'GIF has a trailer');
    const b = buf[p++];
    if (b === 0x3b) break;
    if (b === 0x21) {
      const label = buf[p++];
      if (label === 0xf9) pendingTransparent = (buf[p + 1] & 1) === 1;
      if (label === 0xff && buf.toString('latin1', p + 1, p + 12) === 'NETSCAPE2.0') loops = true;
      skipSubBlocks();
    } else if (b === 0x2c) {
      const fx = buf.readUInt16LE(p), fy = buf.readUInt16LE(p + 2);
      const fw = buf.readUInt16LE(p + 4), fh = buf.readUInt16LE(p + 6);
      assert.ok(fx + fw <= width && fy + fh <= height, 'frame inside the screen');
      const lflags = buf[p + 8];
      p += 9;
      if (lflags & 0x80) p += 3 * (1 << ((lflags & 7) + 1));
      p += 1; // LZW minimum code size
      skipSubBlocks();
      frames++;
      if (pendingTransparent) transparentFrames++;
      pendingTransparent = false;
    } else {
      throw new Error(`unexpected GIF block 0x${b.toString(16)}`);
    }
  }
  return { width, height, frames, transparentFrames, loops };
}

// First MPEG audio frame after an optional ID3v2 tag: layer III at 44.1 kHz.
function mp3Info(buf) {
  let p = 0;
  if (buf.toString('latin1', 0, 3) === 'ID3') {
    p = 10 + ((buf[6] << 21) | (buf[7] << 14) | (buf[8] << 7) | buf[9]);
  }
  assert.ok(buf[p] === 0xff && (buf[p + 1] & 0xe0) === 0xe0, 'MPEG frame sync');
  const version = (buf[p + 1] >> 3) & 3; // 3 = MPEG-1
  const layer = (buf[p + 1] >> 1) & 3; // 1 = layer III
  const rateIndex = (buf[p + 2] >> 2) & 3;
  return { mpeg1: version === 3, layer3: layer === 1, rate: version === 3 ? [44100, 48000, 32000][rateIndex] : 0 };
}

test('the asset list names 145 files in the expected folders', () => {
  assert.equal(entries.length, 145);
  const count = (prefix, ext) => entries.filter((e) => e.path.startsWith(prefix) && e.path.endsWith(ext)).length;
  assert.equal(count('/emoticons/', '.gif'), 69);
  assert.equal(count('/default-profile-pictures/', '.png'), 11);
  assert.equal(count('/file-icons/', '.png'), 5);
  assert.equal(count('/sounds/', '.mp3'), 4);
  assert.equal(count('/toolbar/background/', '.png'), 8);
  assert.equal(count('/toolbar/', '.png'), 16);
  assert.equal(count('/fonts/', ''), 3);
  assert.equal(entries.filter((e) => e.path.lastIndexOf('/') === 0).length, 37);
  assert.ok(entries.some((e) => e.path === '/sounds/new_mesage.mp3'), 'the message sound keeps its spelling');
});

test('every listed picture exists as a PNG or GIF of its listed size', () => {
  for (const { path, size } of entries) {
    const file = join(pub, path);
    assert.ok(existsSync(file), `${path} exists`);
    if (size === '-') continue;
    const [w, h] = size.split('x').map(Number);
    const buf = readFileSync(file);
    const info = path.endsWith('.png') ? pngInfo(buf) : gifInfo(buf);
    assert.equal(`${info.width}x${info.height}`, `${w}x${h}`, `${path} size`);
    if (path.endsWith('.png')) {
      assert.equal(info.colourType, 6, `${path} is RGBA`);
      assert.equal(info.depth, 8, `${path} has 8 bits a channel`);
    }
  }
});

test('emoticons are looping GIFs of 2 to 6 frames, each with a transparent colour', () => {
  for (const { path } of entries.filter((e) => e.path.startsWith('/emoticons/'))) {
    const info = gifInfo(readFileSync(join(pub, path)));
    assert.ok(info.frames >= 2 && info.frames <= 6, `${path}: ${info.frames} frames`);
    assert.equal(info.transparentFrames, info.frames, `${path} transparent in every frame`);
    assert.ok(info.loops, `${path} loops`);
  }
});

test('sounds are MPEG-1 layer III at 44.1 kHz and small', () => {
  for (const { path } of entries.filter((e) => e.path.endsWith('.mp3'))) {
    const buf = readFileSync(join(pub, path));
    assert.deepEqual(mp3Info(buf), { mpeg1: true, layer3: true, rate: 44100 }, path);
    assert.ok(buf.length < 100_000, `${path} is ${buf.length} bytes`);
  }
});

test('fonts carry the signatures of their formats', () => {
  const sig = (p) => readFileSync(join(pub, p)).subarray(0, 4);
  assert.deepEqual([...sig('/fonts/verdana.ttf')], [0, 1, 0, 0]);
  assert.equal(sig('/fonts/verdana.woff').toString('latin1'), 'wOFF');
  assert.equal(sig('/fonts/verdana.woff2').toString('latin1'), 'wOF2');
});

test('bundle icons: PNG sizes, a six-image .ico, an .icns and the raw window icon', () => {
  const icons = join(root, 'icons');
  for (const [name, s] of [['16x16.png', 16], ['24x24.png', 24], ['32x32.png', 32], ['48x48.png', 48],
    ['64x64.png', 64], ['256x256.png', 256], ['128x128.png', 128], ['128x128@2x.png', 256]]) {
    const info = pngInfo(readFileSync(join(icons, name)));
    assert.equal(`${info.width}x${info.height}`, `${s}x${s}`, name);
    assert.equal(info.colourType, 6, `${name} is RGBA`);
  }
  const ico = readFileSync(join(icons, 'icon.ico'));
  assert.deepEqual([ico.readUInt16LE(0), ico.readUInt16LE(2), ico.readUInt16LE(4)], [0, 1, 6]);
  const sizes = [];
  for (let i = 0; i < 6; i++) {
    const e = 6 + 16 * i;
    assert.equal(ico.readUInt16LE(e + 6), 32, 'entry is 32 bits a pixel');
    const off = ico.readUInt32LE(e + 12);
    const png = pngInfo(ico.subarray(off, off + ico.readUInt32LE(e + 8)));
    sizes.push(png.width);
    assert.equal(ico[e] || 256, png.width, 'directory size matches the image');
  }
  assert.deepEqual(sizes, [16, 24, 32, 48, 64, 256]);
  const icns = readFileSync(join(icons, 'icon.icns'));
  assert.equal(icns.toString('latin1', 0, 4), 'icns');
  assert.equal(icns.readUInt32BE(4), icns.length);
  const raw = join(icons, 'icon-32x32.rgba');
  assert.equal(statSync(raw).size, 4096);
  const px = readFileSync(raw);
  assert.equal(px[3], 0, 'the top left corner is transparent');
  assert.ok([...px].some((v, i) => i % 4 === 3 && v === 255), 'some pixels are opaque');
});
