/// <reference types="vitest/config" />
import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

const pages = [
  'index',
  'chat-window',
  'options',
  'profile-picture-upload',
  'add-contact',
  'add-group',
  'add-to-group',
  'remove-contact',
  'alert-dialog',
  'notification',
];

export default defineConfig({
  plugins: [react(), tailwindcss()],
  resolve: {
    alias: { '@': resolve(__dirname, 'src') },
  },
  define: { global: 'globalThis' },
  server: { port: 1420, strictPort: true },
  build: {
    target: 'chrome102',
    cssTarget: 'chrome102',
    outDir: 'dist',
    // Chromium 102 preloads module scripts itself.
    modulePreload: { polyfill: false },
    emptyOutDir: true,
    rolldownOptions: {
      input: Object.fromEntries(pages.map((p) => [p, resolve(__dirname, `${p}.html`)])),
      output: {
        // Scripts are named after their modules: the pages' entries after the page (index.html's is `main`),
        // the libraries every page runs `window`, with the stylesheet `window-<hash>.css`. Everything else
        // goes where the pages that use it share it, so a page loads only what it shows: drag and drop only
        // in the main window, the call peer only where calls are made.
        entryFileNames: (chunk) => `assets/${chunk.name === 'index' ? 'main' : chunk.name}-[hash:8].js`,
        chunkFileNames: 'assets/[name]-[hash:8].js',
        assetFileNames: (asset) =>
          (asset.names ?? []).some((name) => name.endsWith('.css'))
            ? 'assets/window-[hash:8][extname]'
            : 'assets/[name]-[hash:8][extname]',
        codeSplitting: {
          groups: [
            { name: 'constants', test: /[\\/]src[\\/]lib[\\/]constants\.ts$/, priority: 20 },
            { name: 'dnd-kit', test: /[\\/]node_modules[\\/]@dnd-kit[\\/]/, priority: 5 },
            { name: 'window', test: /[\\/]node_modules[\\/](react|react-dom|scheduler|@tanstack|zustand)[\\/]/, priority: 30 },
          ],
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['tests/**/*.test.{ts,tsx}', 'src/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/setup.ts'],
    // Component tests type and click through jsdom; on a small or busy machine that takes a while.
    testTimeout: 30000,
  },
});
