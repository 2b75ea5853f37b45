// The bridge's half, run from the file the host embeds, against a page that
// skips the poster and sends the call events itself: the carrier alone
// stands between it and the host.
import { describe, expect, it, vi } from "vitest";
import { runBridgeScripts, type BridgeLimits, type Crossing, type HostIpc } from "../../ui/test/bridgeScripts";

const LIMITS: BridgeLimits = { depth: 3, items: 5, bytes: 20 };

function start(
  answer: (message: unknown) => unknown = () => null,
  options: { inFrame?: boolean; noHandler?: boolean; crossing?: Crossing } = {},
) {
  const posted: unknown[] = [];
  const ipc: HostIpc = {
    async postMessage(message) {
      posted.push(message);
      return answer(message);
    },
  };
  const run = runBridgeScripts({
    limits: LIMITS,
    ipc: options.noHandler ? undefined : ipc,
    inFrame: options.inFrame,
    crossing: options.crossing,
  });
  const answers: unknown[] = [];
  run.document.addEventListener("velmora-bridge-answer", (event) => answers.push((event as CustomEvent).detail));
  const call = (detail: unknown) => run.document.dispatchEvent(new CustomEvent("velmora-bridge-call", { detail }));
  return { call, posted, answers, realm: run.realm };
}

// The web view hands an event's detail to the bridge's world as a copy made
// there; an engine that handed over the page's own object is covered too.
const CROSSINGS: Crossing[] = ["copy", "share"];

// The host's answer is a promise; a macrotask lets every link of it settle.
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe.each(CROSSINGS)("limits, the detail crossing as a %s", (crossing) => {
  const prefix = "invalid bridge message: ";
  const cases: [string, Record<string, unknown>, unknown][] = [
    ["the deepest nesting", { a: { b: {} } }, null],
    ["one level deeper", { a: { b: { c: {} } } }, `${prefix}nested too deeply (more than 3 levels)`],
    ["the most items", { list: [1, 2] }, null],
    ["one item more", { list: [1, 2, 3] }, `${prefix}too many items (more than 5)`],
    ["a sparse array's length", { list: new Array(1e6) }, `${prefix}too many items (more than 5)`],
    ["the longest text, member names included", { t: "x".repeat(11) }, null],
    ["a byte more", { t: "x".repeat(12) }, `${prefix}too large (more than 20 bytes of text)`],
    ["a long member name", { ["n".repeat(13)]: "" }, `${prefix}too large (more than 20 bytes of text)`],
  ];
  it.each(cases)("%s", async (_, args, refusal) => {
    const { call, posted, answers } = start(undefined, { crossing });
    call({ id: 1, message: { cmd: "c", args } });
    await settled();
    if (refusal === null) {
      expect(posted).toHaveLength(1);
      expect(answers).toEqual([{ id: 1, kind: "n" }]);
    } else {
      expect(posted).toEqual([]);
      expect(answers).toEqual([{ id: 1, kind: "e", value: refusal }]);
    }
  });
});

describe("what cannot be copied", () => {
  it("arrives as nothing from the web view, and gets no answer", async () => {
    const { call, posted, answers } = start(undefined, { crossing: "copy" });
    call({ id: 1, message: { cmd: "c", args: { f() {} } } });
    await settled();
    expect(posted).toEqual([]);
    expect(answers).toEqual([]);
  });

  it("is refused with a text when the carrier copies it itself", async () => {
    const { call, posted, answers } = start(undefined, { crossing: "share" });
    call({ id: 1, message: { cmd: "c", args: { f() {} } } });
    await settled();
    expect(posted).toEqual([]);
    expect(answers).toEqual([{ id: 1, kind: "e", value: expect.stringMatching(/^invalid bridge message: ./) }]);
  });
});

describe("copies", () => {
  it.each([
    ["the web view's copy is posted as it is", "copy" as const, 0],
    ["the page's own object is copied once, before the check", "share" as const, 1],
  ])("%s", async (_, crossing, copies) => {
    const { call, posted, realm } = start(undefined, { crossing });
    const copy = vi.spyOn(realm, "structuredClone");
    call({ id: 1, message: { cmd: "c", args: { data: "x" } } });
    await settled();
    expect(posted).toEqual([{ cmd: "c", args: { data: "x" } }]);
    expect(copy).toHaveBeenCalledTimes(copies);
  });

  it("an answer carries nothing of the bridge's world", async () => {
    const { call, answers } = start(() => "text");
    call({ id: 1, message: { cmd: "c", args: {} } });
    await settled();
    expect(answers).toEqual([{ id: 1, kind: "s", value: "text" }]);
    expect(Object.getPrototypeOf(answers[0])).toBeNull();
  });
});

describe.each(CROSSINGS)("what goes to the host, the detail crossing as a %s", (crossing) => {
  it("is the carrier's own copy, taken before the check: a page getter runs once", async () => {
    const { call, posted } = start(undefined, { crossing });
    let reads = 0;
    const message = {
      cmd: "c",
      args: {
        get data() {
          reads++;
          return reads === 1 ? "short" : "x".repeat(100);
        },
      },
    };
    call({ id: 1, message });
    await settled();
    expect(reads).toBe(1);
    expect(posted).toEqual([{ cmd: "c", args: { data: "short" } }]);
    expect(reads).toBe(1);
  });

  it("does not change when the page changes its call afterwards", async () => {
    const { call, posted } = start(undefined, { crossing });
    const list = [1];
    call({ id: 1, message: { cmd: "c", args: { list } } });
    list.push(2, 3, 4, 5, 6);
    await settled();
    expect(posted).toEqual([{ cmd: "c", args: { list: [1] } }]);
  });

  it.each([null, 5, "call", {}, { id: "1", message: { cmd: "c" } }])("nothing, for a call event of %j", async (detail) => {
    const { call, posted, answers } = start(undefined, { crossing });
    call(detail);
    await settled();
    expect(posted).toEqual([]);
    expect(answers).toEqual([]);
  });
});

describe("answers", () => {
  const cases: [string, () => unknown, object][] = [
    ["null", () => null, { kind: "n" }],
    ["nothing", () => undefined, { kind: "n" }],
    ["a text, as it is", () => '{"a":1}', { kind: "s", value: '{"a":1}' }],
    ["an empty text", () => "", { kind: "s", value: "" }],
    ["a value, as its JSON", () => ({ a: [1, "я"] }), { kind: "v", value: '{"a":[1,"я"]}' }],
    ["zero, as its JSON", () => 0, { kind: "v", value: "0" }],
    ["an Error, as its text", () => Promise.reject(new Error("Файл не найден")), { kind: "e", value: "Файл не найден" }],
    ["a refusal text", () => Promise.reject("Файл не найден"), { kind: "e", value: "Файл не найден" }],
  ];
  it.each(cases)("%s", async (_, answer, expected) => {
    const { call, answers } = start(answer);
    call({ id: 41, message: { cmd: "c", args: {} } });
    await settled();
    expect(answers).toEqual([{ id: 41, ...expected }]);
  });
});

describe("where it is installed", () => {
  it.each([
    ["a world without the host's handler", { noHandler: true }],
    ["a frame inside the page", { inFrame: true }],
  ])("%s gets no carrier", async (_, options) => {
    const { call, posted, answers } = start(() => null, options);
    call({ id: 1, message: { cmd: "c", args: {} } });
    await settled();
    expect(posted).toEqual([]);
    expect(answers).toEqual([]);
  });
});
