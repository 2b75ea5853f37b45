/** Countries where the service may not show titles marked `banned`. */
export const RESTRICTED_COUNTRIES: readonly string[] = ["AZ", "AM", "BY", "KZ", "KG", "MD", "RU", "UA", "TJ", "UZ"];

/** Whether a connection from this country must not watch a restricted title; unknown counts as restricted. */
export function isRestrictedCountry(country: string | null | undefined): boolean {
  if (!country) return true;
  return RESTRICTED_COUNTRIES.includes(country.toUpperCase());
}
