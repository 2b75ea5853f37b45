import { forwardRef, useState, type ImgHTMLAttributes } from "react";

// One transparent pixel: what a missing or broken picture shows instead of the
// web view's broken-image icon, over the element's own dark background.
export const BLANK_PICTURE = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

interface PictureProps extends Omit<ImgHTMLAttributes<HTMLImageElement>, "src" | "alt"> {
  /** The address; null or undefined when there is none to load. */
  src: string | null | undefined;
}

/**
 * An image that never shows the broken-image icon: without an address, or
 * when its address fails to load, it keeps its box and shows the class
 * `picture-blank` (a dark fill in the element's own shape) instead.
 */
export const Picture = forwardRef<HTMLImageElement, PictureProps>(function Picture(
  { src, className, onError, ...rest },
  ref,
) {
  // The address that failed; a new address gets its own try.
  const [failed, setFailed] = useState<string>();
  const blank = !src || failed === src;
  return (
    <img
      ref={ref}
      {...rest}
      className={blank ? `${className ?? ""} picture-blank`.trim() : className}
      src={blank ? BLANK_PICTURE : src}
      // Decorative: the name beside it says whose it is.
      alt=""
      onError={(event) => {
        if (!blank) setFailed(src);
        onError?.(event);
      }}
    />
  );
});
