// Placeholder until the player overlays land.
export function PlayerAlert() {
  return null;
}
