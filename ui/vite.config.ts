/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import { fileURLToPath } from "node:url";
import path from "node:path";
import { iconFallbackFont } from "../tools/icon-font/vite-plugin.js";

const here = path.dirname(fileURLToPath(import.meta.url));

// The CMake build passes every host setting as a VITE_* value. A build or a
// test run without them must still never reach a real host, so anything
// missing points at the loopback stand-in's ports.
const LOOPBACK_SETTINGS: Record<string, string> = {
  VITE_API_BASE: "https://127.0.0.1:47801/",
  VITE_SOURCES_API_BASE: "https://127.0.0.1:47802/",
  VITE_MEDIA_BASE: "https://127.0.0.1:47803/",
  VITE_WEBSITE_BASE: "https://127.0.0.1:47804",
  VITE_SHORT_WEBSITE_BASE: "https://127.0.0.1:47805",
  VITE_CORS_PROXY_BASE: "https://127.0.0.1:47806/",
  VITE_FONTS_BASE: "https://127.0.0.1:47809",
  VITE_ANILIBRIA_TRANSLATION_TITLE: "AniLibria",
  VITE_ANILIBRIA_SOURCE: "anilibria",
};
for (const [name, value] of Object.entries(LOOPBACK_SETTINGS)) {
  if (!process.env[name]) process.env[name] = value;
}

// The host embeds the page, one stylesheet, the icon (never inlined) and the
// start-up script. Code that only one page needs, behind a dynamic import,
// becomes a script of its own that the page fetches when it first opens.
export default defineConfig({
  root: here,
  base: "/",
  envDir: here,
  plugins: [
    // Only a build makes the fallback icon font; tests never load it.
    { ...iconFallbackFont({ uiDir: here, cacheDir: path.resolve(here, "../node_modules/.cache/velmora-icon-font") }), apply: "build" },
  ],
  build: {
    outDir: process.env.VELMORA_DIST ?? path.resolve(here, "../dist"),
    emptyOutDir: true,
    // The fallback icon face goes into the stylesheet as a data URL: as a
    // file of its own, its request through the page scheme held the first
    // paint back on a busy machine (by about half a second in side-by-side
    // runs), whenever the web-font service was out of reach.
    assetsInlineLimit: (file: string) => file.endsWith(".woff2"),
    cssCodeSplit: false,
    modulePreload: false,
    rollupOptions: {
      output: {
        entryFileNames: "assets/index-[hash].js",
        chunkFileNames: "assets/lazy-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    // The host's page-side bridge scripts are tested from the files it embeds.
    include: ["**/*.test.ts", "**/*.test.tsx", "../tests/bridge/*.test.ts"],
    setupFiles: [path.resolve(here, "test/setup.ts")],
    restoreMocks: true,
    // Tests always talk to loopback, whatever the shell exports.
    env: LOOPBACK_SETTINGS,
  },
});
