import type { Badge } from "./badges";

/** The quality badges of a panel row, in their fixed order. */
export function BadgePills({ badges, className }: { badges: readonly Badge[]; className: string }) {
  if (badges.length === 0) return null;
  return (
    <span className={className}>
      {badges.map((badge) => (
        <span key={badge.label} className={`episode_button_badge ${badge.className}`}>
          {badge.label}
        </span>
      ))}
    </span>
  );
}
