# Host settings. Production defaults are placeholders under the product's own
# name; the deployment overrides them with -D. The e2e variant points every
# host at the loopback stand-in that tests/standin serves on fixed ports.
if(VELMORA_E2E)
  set(_h "https://127.0.0.1")
  set(_api "${_h}:47801/")
  set(_sources "${_h}:47802/")
  set(_media "${_h}:47803/")
  set(_website "${_h}:47804")
  set(_short "${_h}:47805")
  set(_proxy "${_h}:47806/")
  set(_second "${_h}:47807")
  set(_update "${_h}:47808")
  set(_fonts "${_h}:47809")
else()
  set(_api "https://api.velmora.net/")
  set(_sources "https://sources.velmora.net/")
  set(_media "https://media.velmora.net/")
  set(_website "https://velmora.net")
  set(_short "https://vlmr.net")
  set(_proxy "https://imgproxy.velmora.net/")
  set(_second "https://velmora.tv")
  set(_update "https://updates.velmora.net")
  set(_fonts "https://fonts.googleapis.com")
endif()

set(API_BASE "${_api}" CACHE STRING "The service's API host, ending in /")
set(SOURCES_API_BASE "${_sources}" CACHE STRING "The service's second API host, ending in /")
set(MEDIA_BASE "${_media}" CACHE STRING "The service's media host, ending in /")
set(WEBSITE_BASE "${_website}" CACHE STRING "The service's web site, no trailing /")
set(SHORT_WEBSITE_BASE "${_short}" CACHE STRING "The short web-site address, no trailing /")
set(CORS_PROXY_BASE "${_proxy}" CACHE STRING "The image proxy, ending in /")
set(SECOND_WEBSITE_BASE "${_second}" CACHE STRING "The service's other web site, no trailing /")
set(UPDATE_BASE "${_update}" CACHE STRING "The update-file server (https)")
set(FONTS_BASE "${_fonts}" CACHE STRING "The web-font service the page loads its fonts from")
# A minisign public-key file, base64 encoded. The maker's secret key is never
# kept in this repository; the tests sign their packages with a key pair of their own.
set(UPDATE_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRENCMjI1NEFBN0JEQTJBMApSV1Nnb3IyblNpV3kzQ0tWQkNaRzNDWUhmVHArcGJoamZZUS9BS2lsMUt4MytaSXZXbmlqVi9oUAo="
    CACHE STRING "Update signing public key (base64 of a minisign public-key file)")
set(DISCORD_APPLICATION_ID "1290000000000000000" CACHE STRING "Discord application ID")
set(ANILIBRIA_TRANSLATION_TITLE "AniLibria" CACHE STRING "The title the service lists the Anilibria team's translation under")
set(ANILIBRIA_SOURCE "anilibria" CACHE STRING "Source key that selects the Anilibria lookup")

# Benchmarks only: a loopback URL the page requests at its first animation
# frame, so that a benchmark can see the first paint. Empty in every real build.
set(VELMORA_BENCH_PING_URL "" CACHE STRING "Benchmark builds only: URL requested at the first frame")

set(VELMORA_UI_ENV
  VITE_BENCH_PING_URL=${VELMORA_BENCH_PING_URL}
  VITE_API_BASE=${API_BASE}
  VITE_SOURCES_API_BASE=${SOURCES_API_BASE}
  VITE_MEDIA_BASE=${MEDIA_BASE}
  VITE_WEBSITE_BASE=${WEBSITE_BASE}
  VITE_SHORT_WEBSITE_BASE=${SHORT_WEBSITE_BASE}
  VITE_CORS_PROXY_BASE=${CORS_PROXY_BASE}
  VITE_FONTS_BASE=${FONTS_BASE}
  VITE_ANILIBRIA_TRANSLATION_TITLE=${ANILIBRIA_TRANSLATION_TITLE}
  VITE_ANILIBRIA_SOURCE=${ANILIBRIA_SOURCE})
