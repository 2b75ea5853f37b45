// Placeholder until the player overlays land.
export function EpisodesPanel() {
  return null;
}
