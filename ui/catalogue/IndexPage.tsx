import { useEffect, useState } from "react";
import { updateRichPresence } from "../core/presence";
import { WEBSITE_BASE } from "../core/settings";
import { columnsForWidth } from "./columns";
import { HOME_BLOCKS } from "./homeBlocks";
import { IndexListBlock } from "./IndexListBlock";
import "../core/blocks.css";
import "./IndexPage.css";

/** The host name of the service's web site, for the Discord activity. */
function websiteHost(): string {
  try {
    return new URL(WEBSITE_BASE).hostname;
  } catch {
    return WEBSITE_BASE;
  }
}

/** The page "index": the four home blocks. */
export function IndexPage() {
  const [width, setWidth] = useState(() => window.innerWidth);

  useEffect(() => {
    void updateRichPresence("Смотрит аниме в 4К", `на ${websiteHost()}`);
  }, []);

  useEffect(() => {
    const follow = () => setWidth(window.innerWidth);
    follow();
    window.addEventListener("resize", follow);
    return () => window.removeEventListener("resize", follow);
  }, []);

  const columnsCount = columnsForWidth(width);
  return (
    <div className="index-block">
      {HOME_BLOCKS.map((block) => (
        <IndexListBlock key={block.file} block={block} columnsCount={columnsCount} />
      ))}
    </div>
  );
}
