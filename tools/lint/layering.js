// The UI's import layering, judged by the file an import reaches rather than
// by how its path is spelled: the path is resolved against the importing
// file, so "../player/skips", "./../player/skips" and "../../ui/player/skips"
// from ui/core are one and the same import, and all are refused alike.
import path from "node:path";

// Paths that start here name a file; anything else is a package.
const RELATIVE = /^\.\.?(\/|$)/;

/**
 * The files a path can reach from `folder`: a relative one reaches one, an
 * absolute one either the file system's (as the type check reads it) or the
 * UI's own root (as Vite reads it), and is judged by both.
 */
function reached(specifier, folder, root) {
  const bare = specifier.replace(/[?#].*$/s, "");
  if (RELATIVE.test(bare)) return [path.resolve(folder, bare)];
  if (path.isAbsolute(bare)) return [path.resolve(bare), path.join(root, bare)];
  return [];
}

/** @type {import("eslint").Rule.RuleModule} */
export const layering = {
  meta: {
    type: "problem",
    docs: { description: "Refuses an import that reaches a UI folder this file's layer may not use." },
    schema: [
      {
        type: "object",
        properties: {
          root: { type: "string" },
          forbidden: { type: "array", items: { type: "string" } },
          message: { type: "string" },
        },
        required: ["root", "forbidden", "message"],
        additionalProperties: false,
      },
    ],
    messages: { refused: '"{{specifier}}" reaches {{target}}. {{rule}}' },
  },
  create(context) {
    const [{ root, forbidden, message }] = context.options;
    const folder = path.dirname(context.filename);
    const check = (node, specifier) => {
      for (const target of reached(specifier, folder, root)) {
        const inside = path.relative(root, target);
        if (inside === ".." || inside.startsWith(`..${path.sep}`) || path.isAbsolute(inside)) continue;
        if (!forbidden.includes(inside.split(path.sep)[0])) continue;
        const shown = ["ui", ...inside.split(path.sep)].join("/");
        context.report({ node, messageId: "refused", data: { specifier, target: shown, rule: message } });
        return;
      }
    };
    const literal = (node) => {
      if (node?.type === "Literal" && typeof node.value === "string") return node.value;
      if (node?.type === "TemplateLiteral" && node.expressions.length === 0) return node.quasis[0].value.cooked;
      return null;
    };
    const bySource = (node) => {
      const specifier = literal(node.source);
      if (specifier !== null) check(node.source, specifier);
    };
    return {
      ImportDeclaration: bySource,
      ExportAllDeclaration: bySource,
      ExportNamedDeclaration: bySource,
      ImportExpression: bySource,
      // `import("...").Type` in a type, and `import x = require("...")`.
      TSImportType: bySource,
      TSExternalModuleReference(node) {
        const specifier = literal(node.expression);
        if (specifier !== null) check(node.expression, specifier);
      },
    };
  },
};

export default { rules: { layering } };
