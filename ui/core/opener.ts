import { invoke } from "./bridge";

/**
 * Opens a URL with the given program, or the system's default handler.
 * Rejects when the host refuses it (outside the permitted sites) or fails.
 */
export async function openExternal(url: string, program?: string): Promise<void> {
  await invoke<null>("plugin:opener|open_path", program === undefined ? { path: url } : { path: url, with: program });
}
