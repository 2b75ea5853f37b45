// Reading the update screen, shared by the update files.

// What the update screen shows: the status line and the finished steps.
export const SCREEN = `
  const block = document.querySelector(".auth_container .update_container_2");
  if (!block) return null;
  const lines = [...block.querySelectorAll(".update_container_3")];
  return {
    status: lines[0]?.textContent ?? "",
    spinner: !!lines[0]?.querySelector(".loader"),
    alert: lines[0]?.getAttribute("role") === "alert",
    steps: lines.slice(1).map((l) => l.querySelector("p")?.textContent ?? ""),
    logo: !!document.querySelector(".auth_container img.logo"),
  };`;

export const updateScreen = (app) => app.session.execute(SCREEN);

export const INSTALL_FAILED =
  "Не удалось установить обновление. Закройте окно — при следующем запуске проверка повторится.";
