import { createEvent, fireEvent, render } from "@testing-library/react";
import { expect, test } from "vitest";
import { InspectionGuard } from "./InspectionGuard";

function blocked(event: Event): boolean {
  fireEvent(document.body, event);
  return event.defaultPrevented;
}

test.each([
  { keys: { key: "F12" }, blocks: true },
  { keys: { key: "I", ctrlKey: true, shiftKey: true }, blocks: true },
  { keys: { key: "j", ctrlKey: true, shiftKey: true }, blocks: true },
  { keys: { key: "C", metaKey: true, shiftKey: true }, blocks: true },
  { keys: { key: "u", ctrlKey: true }, blocks: true },
  { keys: { key: "c", ctrlKey: true }, blocks: false },
  { keys: { key: "i", shiftKey: true }, blocks: false },
  { keys: { key: "ArrowLeft" }, blocks: false },
])("while mounted, the keys $keys are blocked: $blocks", ({ keys, blocks }) => {
  render(<InspectionGuard />);
  expect(blocked(createEvent.keyDown(document.body, keys))).toBe(blocks);
});

test("the context menu is suppressed while mounted and draws nothing; after unmount all is back", () => {
  const { container, unmount } = render(<InspectionGuard />);
  expect(container).toBeEmptyDOMElement();
  expect(blocked(createEvent.contextMenu(document.body))).toBe(true);
  unmount();
  expect(blocked(createEvent.contextMenu(document.body))).toBe(false);
  expect(blocked(createEvent.keyDown(document.body, { key: "F12" }))).toBe(false);
});
