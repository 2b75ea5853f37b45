// The page's half of the bridge, run from the file the host embeds and seen
// from the page: what a call carries, what is refused and with which text,
// and how answers come back.
import { describe, expect, it } from "vitest";
import { HOST_LIMITS, runBridgeScripts, type BridgeLimits } from "../../ui/test/bridgeScripts";

// Small limits make every edge cheap to reach; the host writes its own.
const LIMITS: BridgeLimits = { depth: 3, items: 5, bytes: 20 };

function start(answer: (message: unknown) => unknown = () => null, limits = HOST_LIMITS) {
  const posted: unknown[] = [];
  const run = runBridgeScripts({
    limits,
    ipc: {
      async postMessage(message) {
        posted.push(message);
        return answer(message);
      },
    },
  });
  let crossed = 0;
  run.document.addEventListener("velmora-bridge-call", () => crossed++);
  const post = run.page.__velmoraPost;
  if (!post) throw new Error("the poster installed nothing");
  return { post, posted, document: run.document, crossed: () => crossed };
}

function outcome(promise: Promise<unknown>): Promise<string> {
  return promise.then(
    () => "accepted",
    (error: unknown) => (error instanceof Error ? error.message : `not an Error: ${String(error)}`),
  );
}

describe("arguments", () => {
  const channel = { id: 7, toJSON: () => ({ __channel: 7 }) };
  const shared = { x: 1 };
  const cases: [string, Record<string, unknown>][] = [
    ["toJSON is asked", { onEvent: channel, at: new Date(Date.UTC(2026, 0, 2)) }],
    ["what toJSON returns is converted in turn", { v: { toJSON: () => ({ gone: undefined, n: NaN }) } }],
    ["undefined, function and symbol members are dropped", { a: undefined, f: () => 1, s: Symbol("s"), kept: 1 }],
    ["undefined, functions and symbols in an array become null", { list: [undefined, () => 1, Symbol("s"), 2] }],
    ["non-finite numbers become null", { n: [NaN, Infinity, -Infinity, 1.5] }],
    ["boxed values are unboxed", { n: new Number(2), s: new String("я"), b: new Boolean(false) }],
    ["a value reached twice without a cycle goes twice", { a: shared, b: [shared, shared] }],
  ];
  it.each(cases)("%s, as JSON.stringify would see them", async (_, args) => {
    const { post, posted } = start();
    await post("cmd", args);
    expect(posted).toEqual([JSON.parse(JSON.stringify({ cmd: "cmd", args }))]);
  });

  it("a call without arguments carries an empty object; a member named __proto__ stays a member", async () => {
    const { post, posted } = start();
    await post("bare");
    await post("proto", JSON.parse('{"__proto__": {"x": 1}}'));
    expect(posted[0]).toEqual({ cmd: "bare", args: {} });
    const args = (posted[1] as { args: object }).args;
    expect(Object.keys(args)).toEqual(["__proto__"]);
    expect(Object.getOwnPropertyDescriptor(args, "__proto__")?.value).toEqual({ x: 1 });
  });

  it("a page getter runs once, and what it returned is what goes out", async () => {
    const { post, posted } = start(() => null, LIMITS);
    let reads = 0;
    const args = {
      get data() {
        reads++;
        return reads === 1 ? "short" : "x".repeat(100);
      },
    };
    await post("c", args);
    expect(reads).toBe(1);
    expect(posted).toEqual([{ cmd: "c", args: { data: "short" } }]);
  });

  it("what the page changes after the call does not change what went out", async () => {
    const { post, posted } = start();
    const list = [1];
    const call = post("c", { list });
    list.push(2);
    await call;
    expect(posted).toEqual([{ cmd: "c", args: { list: [1] } }]);
  });
});

describe("refusals", () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  const looping: unknown[] = [];
  looping.push(looping);
  const throwing = {
    toJSON() {
      throw new Error("boom");
    },
  };
  const prefix = "invalid bridge message: ";
  const deep = `${prefix}nested too deeply (more than 3 levels)`;
  const many = `${prefix}too many items (more than 5)`;
  const large = `${prefix}too large (more than 20 bytes of text)`;
  // The page refuses most shapes itself, before anything crosses to the
  // carrier; the carrier, which counts every member name, refuses the rest.
  const cases: [string, Record<string, unknown>, string, "page" | "carrier" | null][] = [
    ["the deepest nesting", { a: { b: {} } }, "accepted", null],
    ["one level deeper", { a: { b: { c: {} } } }, deep, "page"],
    ["the most items", { list: [1, 2] }, "accepted", null],
    ["one item more", { list: [1, 2, 3] }, many, "page"],
    ["members counted as items", { a: 1, b: 2, c: 3, d: 4 }, many, "page"],
    ["the longest text", { t: "x".repeat(11) }, "accepted", null],
    ["a byte more, with the member names", { t: "x".repeat(12) }, large, "carrier"],
    ["a long member name", { ["n".repeat(13)]: "" }, large, "carrier"],
    ["a text far too long", { t: "x".repeat(40) }, large, "page"],
    ["a cyclic object", cyclic, `${prefix}a value contains itself`, "page"],
    ["a cyclic array", { looping }, `${prefix}a value contains itself`, "page"],
    ["a BigInt", { n: 1n }, `${prefix}a BigInt has no JSON form`, "page"],
    ["a toJSON that throws", { v: throwing }, `${prefix}boom`, "page"],
  ];
  it.each(cases)("%s", async (_, args, text, refusedBy) => {
    const { post, posted, crossed } = start(() => null, LIMITS);
    expect(await outcome(post("c", args))).toBe(text);
    expect(posted).toHaveLength(text === "accepted" ? 1 : 0);
    expect(crossed()).toBe(refusedBy === "page" ? 0 : 1);
  });

  it("the host's limits are the ones written in", async () => {
    const { post } = start();
    const sparse: unknown[] = [];
    sparse.length = HOST_LIMITS.items + 1;
    expect(await outcome(post("c", { sparse }))).toBe(
      `${prefix}too many items (more than ${HOST_LIMITS.items})`,
    );
  });

  it("a lone surrogate goes out as it is, so that the host refuses the text whole", async () => {
    const lone = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
    const hostText = `${prefix}a text holds a lone surrogate, which UTF-8 cannot carry`;
    const { post, posted } = start((message) => {
      if (lone.test((message as { args: { data: string } }).args.data)) throw new Error(hostText);
      return null;
    });
    for (const [data, text] of [
      ["before\uD800after", hostText],
      ["\uDE00", hostText],
      ["😀 Фрирен", "accepted"],
    ]) {
      expect(await outcome(post("write_json", { data })), data).toBe(text);
    }
    expect(posted.map((message) => (message as { args: { data: string } }).args.data)).toEqual([
      "before\uD800after",
      "\uDE00",
      "😀 Фрирен",
    ]);
  });
});

describe("answers", () => {
  const cases: [string, () => unknown, unknown][] = [
    ["a text as it is, never decoded", () => '{"a":1}', '{"a":1}'],
    ["an empty text", () => "", ""],
    ["a value", () => ({ a: [1, "я", null], b: false }), { a: [1, "я", null], b: false }],
    ["zero", () => 0, 0],
    ["false", () => false, false],
    ["null", () => null, null],
    ["nothing", () => undefined, null],
  ];
  it.each(cases)("%s", async (_, answer, value) => {
    const { post } = start(answer);
    expect(await post("c")).toEqual(value);
  });

  it.each([
    ["an Error", new Error("Файл не найден")],
    ["a text", "Файл не найден"],
  ])("the host's refusal as %s becomes an Error with its text", async (_, refusal) => {
    const { post } = start(() => {
      throw refusal;
    });
    await expect(post("c")).rejects.toThrow(new Error("Файл не найден"));
  });

  it("each answer settles its own call, whatever the order, and stray answers change nothing", async () => {
    const waiting: ((value: unknown) => void)[] = [];
    const { post, document } = start(() => new Promise((resolve) => waiting.push(resolve)));
    const first = post("a");
    const second = post("b");
    for (const detail of [null, "x", { id: 99, kind: "s", value: "stray" }]) {
      document.dispatchEvent(new CustomEvent("velmora-bridge-answer", { detail }));
    }
    await Promise.resolve();
    waiting[1]("second");
    waiting[0]("first");
    expect(await first).toBe("first");
    expect(await second).toBe("second");
  });
});

describe("where it is installed", () => {
  it("the page can neither replace nor remove the poster", () => {
    const { page } = runBridgeScripts();
    const descriptor = Object.getOwnPropertyDescriptor(page, "__velmoraPost");
    expect(descriptor).toMatchObject({ writable: false, configurable: false });
    expect(Object.isFrozen(descriptor?.value)).toBe(true);
  });

  it("a frame inside the page gets no poster", () => {
    expect(runBridgeScripts({ inFrame: true }).page.__velmoraPost).toBeUndefined();
  });
});
