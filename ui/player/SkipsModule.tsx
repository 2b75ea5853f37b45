// Placeholder until the skip module lands.
import type { MutableRefObject } from "react";
import type { SkipMoment } from "../core/types";

export interface SkipsModuleProps {
  skips: SkipMoment[];
  time: number;
  duration: number;
  paused: boolean;
  pausedRef: MutableRefObject<boolean>;
  buff: boolean;
  seek: (target: number | undefined) => void;
  uiOpacity: number;
}

export function SkipsModule(_props: SkipsModuleProps) {
  return null;
}
