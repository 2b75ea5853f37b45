// Placeholder until the player overlays land.
export interface PlayerSettingsMenuProps {
  settingsMenuState: string;
  setSettingsMenuState: (state: string) => void;
  uiOpacity: number;
  speed: number;
  setSpeed: (speed: number) => void;
}

export function PlayerSettingsMenu(_props: PlayerSettingsMenuProps) {
  return null;
}
