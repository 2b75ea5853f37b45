// Placeholder until the skip module lands.
export interface ManualSkipButtonProps {
  seek: (target: number | undefined) => void;
  time: number;
}

export function ManualSkipButton(_props: ManualSkipButtonProps) {
  return null;
}
