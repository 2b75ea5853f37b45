import { useEffect, useState } from "react";

/** The query as a pattern that matches only its own characters. */
function literalPattern(query: string): RegExp {
  return new RegExp(`(${query.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")})`, "gi");
}

interface QueryHighlightProps {
  text: string;
  query: string;
  className: string;
}

/** The title with every case-insensitive occurrence of the query marked. */
export function QueryHighlight({ text, query, className }: QueryHighlightProps) {
  const [markClass, setMarkClass] = useState(className);

  // Taking the class away for a moment restarts the mark's animation, so
  // every new query draws the eye to what it matched.
  useEffect(() => {
    setMarkClass("");
    const timer = setTimeout(() => setMarkClass(className), 10);
    return () => clearTimeout(timer);
  }, [query, className]);

  if (query.trim() === "") return <span className="queried">{text}</span>;
  // A pattern with one group: the matches sit at the odd places of the split.
  const pieces = text.split(literalPattern(query));
  return (
    <span className="queried">
      {pieces.map((piece, index) =>
        index % 2 === 1 ? (
          <span key={index} className={markClass}>
            {piece}
          </span>
        ) : (
          piece
        ),
      )}
    </span>
  );
}
