/**
 * "#rrggbb" darkened by a percentage of full brightness, as "rgb(r, g, b)";
 * "" for an empty colour or a percentage of 0.
 */
export function darkenColor(color: string, percent: number): string {
  if (!color || !percent) return "";
  const value = parseInt(color.slice(1), 16);
  // 255 * percent / 100 rather than 2.55 * percent: the latter gives
  // 76.49999… for 30, which would round down instead of to 77.
  const amount = Math.round((255 * percent) / 100);
  const channel = (shift: number) => Math.max(0, ((value >> shift) & 255) - amount);
  return `rgb(${channel(16)}, ${channel(8)}, ${channel(0)})`;
}
