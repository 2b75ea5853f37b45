import { render, screen } from "@testing-library/react";
import { expect, test } from "vitest";
import { Loader } from "./Loader";

test.each([
  { props: {}, size: "23px", border: "5px solid #eee" },
  { props: { size: 44, color: "#888" }, size: "44px", border: "5px solid #888" },
])("a Loader with $props is a $size box with a $border ring", ({ props, size, border }) => {
  render(<Loader {...props} />);
  const box = screen.getByRole("progressbar");
  expect(box).toHaveClass("loader");
  expect(box).toHaveStyle({ width: size, height: size });
  expect(box.firstElementChild).toHaveClass("loader_circle");
  expect(box.firstElementChild).toHaveStyle({ border });
});
