// Host settings, compiled in by the build (see ui/vite.config.ts for the
// loopback values used when the build is not given any).

// Each value is read as import.meta.env.VITE_… on its own: the build then
// inlines just that value instead of the whole environment object.
function setting(name: keyof ImportMetaEnv, value: string | undefined): string {
  // An empty value would silently turn every request relative to the page's
  // own scheme; better to stop at start-up where it is obvious.
  if (!value) throw new Error(`Missing build setting ${name}`);
  return value;
}

/** The service's API host, ending in "/". */
export const API_BASE = setting("VITE_API_BASE", import.meta.env.VITE_API_BASE);
/** The service's second API host (video sources, error reports), ending in "/". */
export const SOURCES_API_BASE = setting("VITE_SOURCES_API_BASE", import.meta.env.VITE_SOURCES_API_BASE);
/** The media host for avatars and banners, ending in "/". */
export const MEDIA_BASE = setting("VITE_MEDIA_BASE", import.meta.env.VITE_MEDIA_BASE);
/** The service's web site, without a trailing "/". */
export const WEBSITE_BASE = setting("VITE_WEBSITE_BASE", import.meta.env.VITE_WEBSITE_BASE);
/** The short web-site address, without a trailing "/". */
export const SHORT_WEBSITE_BASE = setting("VITE_SHORT_WEBSITE_BASE", import.meta.env.VITE_SHORT_WEBSITE_BASE);
/** The image proxy, ending in "/"; a poster URL follows without its "https://". */
export const CORS_PROXY_BASE = setting("VITE_CORS_PROXY_BASE", import.meta.env.VITE_CORS_PROXY_BASE);
/** The web-font service the page loads its fonts from. */
export const FONTS_BASE = setting("VITE_FONTS_BASE", import.meta.env.VITE_FONTS_BASE);
/** The title the service lists the Anilibria team's translation under. */
export const ANILIBRIA_TRANSLATION_TITLE = setting(
  "VITE_ANILIBRIA_TRANSLATION_TITLE",
  import.meta.env.VITE_ANILIBRIA_TRANSLATION_TITLE,
);
/** The source key that selects the Anilibria lookup. */
export const ANILIBRIA_SOURCE = setting("VITE_ANILIBRIA_SOURCE", import.meta.env.VITE_ANILIBRIA_SOURCE);
