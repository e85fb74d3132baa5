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
