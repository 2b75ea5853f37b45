// Placeholder until the player overlays land.
export interface PlayerTimeProps {
  time: number;
  duration: number;
  buff: boolean;
}

export function PlayerTime(_props: PlayerTimeProps) {
  return null;
}
