import { describe, expect, test } from "vitest";
import { stripMarkup } from "./markup";

describe("stripMarkup", () => {
  test.each([
    { text: "[[A]]", plain: "A" },
    { text: "[b=5]C[/b]", plain: "C" },
    { text: "a]b[c", plain: "abc" },
    { text: "", plain: "" },
    { text: undefined, plain: "" },
    { text: null, plain: "" },
    { text: "Герой [[Химмель]] победил.[br] Спустя полвека", plain: "Герой Химмель победил. Спустя полвека" },
    { text: "строка 1\n[i]строка[/i] 2", plain: "строка 1\nстрока 2" },
    // A link inside a tag: the single-bracket rule takes "[[a [b]" whole, strays go after.
    { text: "[[a [b] c]]", plain: " c" },
    { text: "[spoiler=Осторожно][[Химмель]] умирает[/spoiler]", plain: "Химмель умирает" },
    { text: "[[]]x[]", plain: "x" },
    { text: "[[открыто", plain: "открыто" },
    { text: "закрыто]]", plain: "закрыто" },
  ])("$text → $plain", ({ text, plain }) => {
    expect(stripMarkup(text)).toBe(plain);
  });
});
