import { act, screen } from "@testing-library/react";
import { expect, test } from "vitest";
import { setPage, setUserInfo, store } from "./core/store";

test("the script mounts the app with the one store into the element root", async () => {
  document.body.innerHTML = '<div id="root"></div>';
  await act(async () => {
    await import("./main");
  });
  const root = document.getElementById("root");
  expect(root).toBeEmptyDOMElement();

  act(() => {
    store.dispatch(setUserInfo({ id: "a-1", username: "neko", level: 1 }));
    store.dispatch(setPage("index"));
  });
  expect(root?.firstElementChild).toHaveClass("page", "fs");
  expect(screen.getByRole("progressbar")).toBeInTheDocument();
});
