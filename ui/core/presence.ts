import { invoke } from "./bridge";

/** Web-storage preference: longer than one character means the activity is off. */
export const PRESENCE_DISABLED_KEY = "discord_rich_presence_disabled";

/**
 * Shows what the user is doing in Discord unless the user turned that off.
 * Never rejects: the host's refusals (Discord not running, …) go to the console.
 */
export async function updateRichPresence(details: string, stateText: string): Promise<void> {
  try {
    const disabled = localStorage.getItem(PRESENCE_DISABLED_KEY) ?? "";
    if (disabled.length > 1) return;
    const answer = await invoke<unknown>("update_rich_presence", {
      details,
      stateText,
      largeImage: "your_image_key",
    });
    console.log(answer);
  } catch (error) {
    console.error("Ошибка обновления Rich Presence:", error);
  }
}
