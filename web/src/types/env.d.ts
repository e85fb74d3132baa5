/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_API_BASE_URL?: string;
  readonly VITE_HOSTED_PROJECT_URL?: string;
  readonly VITE_HOSTED_PUBLIC_KEY?: string;
  readonly VITE_STUN_FALLBACK_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}

declare module 'process/browser.js' {
  const process: { nextTick: (fn: (...args: unknown[]) => void, ...args: unknown[]) => void; env: Record<string, string | undefined> };
  export default process;
}
