/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import { fileURLToPath } from "node:url";
import path from "node:path";

const here = path.dirname(fileURLToPath(import.meta.url));

// The host embeds exactly one page, one script, one stylesheet and one icon,
// so the build must never split code or inline the icon.
export default defineConfig({
  root: here,
  base: "/",
  envDir: here,
  build: {
    outDir: process.env.VELMORA_DIST ?? path.resolve(here, "../dist"),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    rollupOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["**/*.test.ts", "**/*.test.tsx"],
    setupFiles: [path.resolve(here, "test/setup.ts")],
    restoreMocks: true,
  },
});
