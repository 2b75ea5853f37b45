/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_API_BASE: string;
  readonly VITE_SOURCES_API_BASE: string;
  readonly VITE_MEDIA_BASE: string;
  readonly VITE_WEBSITE_BASE: string;
  readonly VITE_SHORT_WEBSITE_BASE: string;
  readonly VITE_CORS_PROXY_BASE: string;
  readonly VITE_FONTS_BASE: string;
  readonly VITE_ANILIBRIA_TRANSLATION_TITLE: string;
  readonly VITE_ANILIBRIA_SOURCE: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
