// What the friends and profile end-to-end files read from the page.
import { USERS } from "../standin/data.js";

// The side navigation's buttons carry no names of their own; find them by label.
export function openFromNavigation(app, label) {
  return app.session.execute(
    `const button = [...document.querySelectorAll(".navigation-button")].find((b) => b.textContent.includes(arguments[0]));
     button.click();`,
    label,
  );
}

// Every row of the friends page: its name and its status line or level tag.
export function rows(app, column) {
  return app.session.execute(
    `const root = arguments[0] === null ? document : document.querySelectorAll(".friends-block-content")[arguments[0]];
     return [...root.querySelectorAll(".friends-block-element")].map((row) => ({
       name: row.querySelector(".friends-block-element-main-info-username").textContent,
       plays: row.querySelector(".friends-block-element-main-info-plays")?.textContent ?? null,
       tag: row.querySelector(".friends-block-element-main-info-tag")?.textContent ?? null,
     }));`,
    column,
  );
}

export const text = (app, css) =>
  app.session.execute("return document.querySelector(arguments[0])?.textContent ?? null", css);
export const level = (name) => USERS.find((u) => u.username === name).level;

// Seconds since 1970, as the service's presence entries count time.
export const now = () => Math.floor(Date.now() / 1000);

// A user record the stand-in's own data does not hold.
export const userLike = (n, username, level) => ({ id: `0d3c9${n}00-7a1e-4b2c-9f00-00000000000${n}`, username, level });
