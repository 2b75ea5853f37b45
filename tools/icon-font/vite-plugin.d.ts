import type { Plugin } from "vite";

export const FALLBACK_URL: string;
export function iconFallbackFont(options: { uiDir: string; cacheDir: string }): Plugin;
