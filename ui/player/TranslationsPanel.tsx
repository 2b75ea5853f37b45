// Placeholder until the player overlays land.
export function TranslationsPanel() {
  return null;
}
