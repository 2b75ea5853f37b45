import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach, vi } from "vitest";

// findBy and waitFor give up after 1 s by default, which a loaded build machine
// can exceed between a fake answer and the render it causes.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
  // Spies on document.cookie or storage must be gone before the reset below.
  vi.restoreAllMocks();
  vi.useRealTimers();
  localStorage.clear();
  // Every cookie a test wrote, so that token reads start from nothing.
  for (const cookie of document.cookie.split("; ")) {
    const name = cookie.split("=")[0];
    if (name) document.cookie = `${name}=; max-age=-1`;
  }
});
