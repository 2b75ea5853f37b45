import { isAxiosError } from "axios";

/**
 * A failed request for the console. An axios error carries the request's
 * configuration (the bearer header, a password in the body), so only its
 * message goes out, never the error object itself.
 */
export function describeRequestError(error: unknown): string {
  if (isAxiosError(error)) return error.message;
  return error instanceof Error ? error.message : String(error);
}
