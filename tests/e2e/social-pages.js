// What the friends and profile end-to-end files read from and do on the page.
import { writeFileSync } from "node:fs";
import path from "node:path";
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

// The signed-in user's own profile, through the navigation's user block.
export async function openOwnProfile(app) {
  await app.session.execute("document.querySelector('.nav-user').click()");
  await app.session.waitForSelector(".profile-avatar-change-input");
}

// Chooses a picture file with these bytes in a picker's file input.
export async function choosePicture(app, inputCss, name, bytes) {
  const file = path.join(app.base, name);
  writeFileSync(file, bytes);
  const input = await app.session.find(inputCss);
  await app.session.cmd("POST", `/element/${input}/value`, { text: file });
}
