/**
 * A CSS url() value for an address from the service. Quoted and escaped, so
 * that a quote, bracket or backslash in it cannot end the value early and
 * bring style text of its own.
 */
export function cssUrl(address: string): string {
  // eslint-disable-next-line no-control-regex -- control characters are exactly what must be escaped
  const escaped = address.replace(/[\\"]|[\u0000-\u001f\u007f]/g, (c) =>
    c === "\\" || c === '"' ? `\\${c}` : `\\${c.charCodeAt(0).toString(16)} `,
  );
  return `url("${escaped}")`;
}
