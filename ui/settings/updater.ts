// The page's side of self-update: the updater service finds, downloads,
// verifies and installs a release; the process service starts the new one.
// The page only ever hands back the handle the check gave it: where the
// package comes from and where it goes is the host's business alone.
import { Channel, invoke } from "../core/bridge";

/** What the updater's check answers when a release newer than the running one exists. */
export interface UpdateMetadata {
  /** The host's handle of this update, for the download and the installation. */
  rid: number;
  available: boolean;
  currentVersion: string;
  version: string;
  /** Publication time as the manifest gave it, or null. */
  date: string | null;
  /** Release notes, or null. */
  body: string | null;
  /** The manifest as received. */
  rawJson: Record<string, unknown>;
}

/** A notice of the package download, in the order the host sends them. */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/**
 * Asks the updater whether a newer release exists: the update, or null when
 * there is none. Rejects with the updater's error text.
 */
export async function checkForUpdate(): Promise<UpdateMetadata | null> {
  const update = await invoke<UpdateMetadata | null>("plugin:updater|check");
  return update && update.available ? update : null;
}

/**
 * Downloads, verifies and installs the update, reporting the download on
 * `onEvent`. Resolves once the package is installed.
 */
export async function downloadAndInstall(
  update: UpdateMetadata,
  onEvent: (event: DownloadEvent) => void,
): Promise<void> {
  const channel = new Channel<DownloadEvent>(onEvent);
  await invoke<null>("plugin:updater|download_and_install", { rid: update.rid, onEvent: channel });
}

/** Starts the client again with the same arguments; this process ends. */
export async function relaunch(): Promise<void> {
  await invoke<null>("plugin:process|restart");
}
