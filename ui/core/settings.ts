// Host settings, compiled in by the build (see ui/vite.config.ts for the
// loopback values used when the build is not given any).

function setting(name: keyof ImportMetaEnv, value: string | undefined): string {
  // An empty value would silently turn every request relative to the page's
  // own scheme; better to stop at start-up where it is obvious.
  if (!value) throw new Error(`Missing build setting ${name}`);
  return value;
}

const env = import.meta.env;

/** The service's API host, ending in "/". */
export const API_BASE = setting("VITE_API_BASE", env.VITE_API_BASE);
/** The service's second API host (video sources, error reports), ending in "/". */
export const SOURCES_API_BASE = setting("VITE_SOURCES_API_BASE", env.VITE_SOURCES_API_BASE);
/** The media host for avatars and banners, ending in "/". */
export const MEDIA_BASE = setting("VITE_MEDIA_BASE", env.VITE_MEDIA_BASE);
/** The service's web site, without a trailing "/". */
export const WEBSITE_BASE = setting("VITE_WEBSITE_BASE", env.VITE_WEBSITE_BASE);
/** The short web-site address, without a trailing "/". */
export const SHORT_WEBSITE_BASE = setting("VITE_SHORT_WEBSITE_BASE", env.VITE_SHORT_WEBSITE_BASE);
/** The image proxy, ending in "/"; a poster URL follows without its "https://". */
export const CORS_PROXY_BASE = setting("VITE_CORS_PROXY_BASE", env.VITE_CORS_PROXY_BASE);
/** The web-font service the page and the stylesheet load their fonts from. */
export const FONTS_BASE = setting("VITE_FONTS_BASE", env.VITE_FONTS_BASE);
/** The title the service lists the Anilibria team's translation under. */
export const ANILIBRIA_TRANSLATION_TITLE = setting(
  "VITE_ANILIBRIA_TRANSLATION_TITLE",
  env.VITE_ANILIBRIA_TRANSLATION_TITLE,
);
/** The source key that selects the Anilibria lookup. */
export const ANILIBRIA_SOURCE = setting("VITE_ANILIBRIA_SOURCE", env.VITE_ANILIBRIA_SOURCE);
