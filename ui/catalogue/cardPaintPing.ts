// Benchmark builds only: tells the home-page benchmark when the first card
// picture is on screen. The picture is a CSS background, which reports no
// load of its own, so the same address is loaded through an image (from the
// memory cache the background filled) and two frames are let pass.
import { fetchWithin } from "../core/api";

const CARD_PICTURE = ".index-block-content-element-image-img";

export function pingOnFirstCardPicture(url: string): void {
  const observer = new MutationObserver(() => {
    const picture = document.querySelector<HTMLElement>(CARD_PICTURE);
    const address = picture && /url\("?(.*?)"?\)/.exec(getComputedStyle(picture).backgroundImage)?.[1];
    if (!address) return;
    observer.disconnect();
    const ping = () =>
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          fetchWithin(url, { mode: "no-cors" }, async () => undefined).catch(() => {});
        }),
      );
    const image = new Image();
    image.addEventListener("load", ping);
    image.src = address;
  });
  observer.observe(document.body, { childList: true, subtree: true, attributes: true });
}
