import { useEffect, useRef, useState, type ReactNode } from "react";
import "../core/AuthPage.css";
import { Loader } from "../core/Loader";
import { LOGO_DATA_URL } from "../core/logo";
import { checkForUpdate, downloadAndInstall, relaunch, type DownloadEvent } from "./updater";
import "./UpdateGate.css";

export const FOUND_TEXT = "Найдено обновление";
export const DOWNLOADING_TEXT = "Загрузка обновления";
export const DOWNLOADED_TEXT = "Обновление загружено";
export const INSTALLING_TEXT = "Установка обновления";
export const INSTALL_FAILED_TEXT =
  "Не удалось установить обновление. Закройте окно — при следующем запуске проверка повторится.";
export const RELAUNCH_FAILED_TEXT =
  "Обновление установлено, но перезапустить приложение не удалось. Закройте окно и откройте его снова.";

/**
 * Shows its children unless a newer release exists; then it replaces them
 * for good with the update screen, installs the release and relaunches.
 */
export function UpdateGate({ children }: { children: ReactNode }) {
  const [updating, setUpdating] = useState(false);
  const [status, setStatus] = useState("");
  const [steps, setSteps] = useState<string[]>([]);
  // Why the update stopped, in place of the status; null while it goes on.
  const [failure, setFailure] = useState<string | null>(null);
  // Once per run, even where a development build mounts effects twice.
  const checked = useRef(false);

  useEffect(() => {
    if (checked.current) return;
    checked.current = true;

    function onDownload(notice: DownloadEvent) {
      switch (notice.event) {
        case "Started":
          console.log(`started downloading ${notice.data.contentLength} bytes`);
          setSteps((done) => [...done, FOUND_TEXT]);
          setStatus(DOWNLOADING_TEXT);
          break;
        case "Finished":
          setSteps((done) => [...done, DOWNLOADING_TEXT, DOWNLOADED_TEXT]);
          setStatus(INSTALLING_TEXT);
          break;
        default:
          break;
      }
    }

    async function run() {
      let update;
      try {
        update = await checkForUpdate();
      } catch (error) {
        console.error("ch", error);
        return;
      }
      if (!update) return;
      setUpdating(true);
      setStatus(FOUND_TEXT);
      console.log(`found update ${update.version} from ${update.date} with notes ${update.body}`);
      // There is no way back to the content from here: the installed version
      // may already be the new one. A failure says so and stops the spinner;
      // the next start checks again.
      try {
        await downloadAndInstall(update, onDownload);
      } catch (error) {
        console.error(error);
        setFailure(INSTALL_FAILED_TEXT);
        return;
      }
      try {
        await relaunch();
      } catch (error) {
        console.error(error);
        setFailure(RELAUNCH_FAILED_TEXT);
      }
    }
    void run();
  }, []);

  if (!updating) return <>{children}</>;
  return (
    <div className="auth_container">
      <img className="logo" src={LOGO_DATA_URL} alt="logo" />
      <div className="update_container_2">
        {failure === null ? (
          <div className="update_container_3">
            <Loader />
            <p>{`${status}...`}</p>
          </div>
        ) : (
          <div className="update_container_3 update_failed" role="alert">
            <p>{failure}</p>
          </div>
        )}
        {steps.map((step, index) => (
          <div className="update_container_3" key={index}>
            <span className="material-symbols-rounded">check</span>
            <p>{step}</p>
          </div>
        ))}
      </div>
    </div>
  );
}
