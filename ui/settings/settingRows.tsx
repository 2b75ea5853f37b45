import { useEffect, useState, type ReactNode } from "react";
import { apiClient } from "../core/api";
import { invoke, osType } from "../core/bridge";
import { useAppSelector } from "../core/hooks";
import {
  ALT_CONNECTION_KEY,
  FAVORITE_TRANSLATION_KEY,
  getSkipTime,
  SKIPS_CATEGORY_KEY,
  SKIP_TIME_KEY,
} from "../core/playerPreferences";
import { PRESENCE_DISABLED_KEY } from "../core/presence";
import { selectInternetInfo } from "../core/store";
import { isSet, readPreference, readSkipsCategory, writePreference } from "./preferences";
import { QueryHighlight } from "./QueryHighlight";
import { TRANSLATION_TITLES } from "./translationTitles";

export interface RowProps {
  /** The filter text, lower-cased. */
  query: string;
}

/** Whether the filter admits a row; a query of blanks only filters nothing. */
export function rowMatches(title: string, query: string): boolean {
  return query.trim() === "" || title.toLowerCase().includes(query);
}

/**
 * One setting: its title and content. A row the filter rejects is only
 * hidden, so what the user typed or loaded is still there when it returns.
 */
function SettingRow({ title, query, children }: RowProps & { title: string; children: ReactNode }) {
  return (
    <section className="settings-setting" hidden={!rowMatches(title, query)} aria-label={title}>
      <h2 className="index-page-block-title search-page-block-title settings-setting-title">
        <QueryHighlight text={title} query={query} className="queried-setting" />
      </h2>
      {children}
    </section>
  );
}

const onOff = (on: boolean) => (on ? "Включено" : "Выключено");

export function AppVersionSetting({ query }: RowProps) {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    invoke<string>("plugin:app|version").then(
      (text) => live && setVersion(String(text)),
      (error: unknown) => {
        console.error(error);
        if (live) setVersion("error");
      },
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <SettingRow title="Версия приложения" query={query}>
      {version !== null && <p className="value-block">{`${version} (${osType()})`}</p>}
    </SettingRow>
  );
}

export function ConnectionInfoSetting({ query }: RowProps) {
  const info = useAppSelector(selectInternetInfo);
  const place = [info?.country, info?.city].filter(Boolean).join(", ");
  return (
    <SettingRow title="Информация о подключении" query={query}>
      <div className="value-block spoiler">
        <p>{`Местоположение: ${place}`}</p>
        <p>{`IP: ${info?.ip ?? ""}`}</p>
      </div>
    </SettingRow>
  );
}

export const PASSWORD_URL = "app2/users/update/password";

/** The first rule a new password breaks, or null when it may be sent. */
export function passwordProblem(password: string, repeated: string): string | null {
  if (password !== repeated) return "Введенные пароли не совпадают!";
  if (password.length < 8) return "Пароль слишком ненадежный!";
  if (password.includes(" ")) return "Пароль содержит пробелы!";
  return null;
}

export function PasswordSetting({ query }: RowProps) {
  const [password, setPassword] = useState("");
  const [repeated, setRepeated] = useState("");
  const [result, setResult] = useState("");

  async function change() {
    const problem = passwordProblem(password, repeated);
    if (problem) {
      setResult(problem);
      return;
    }
    try {
      await apiClient.post(PASSWORD_URL, { password });
      setResult("Пароль успешно изменен!");
      setPassword("");
      setRepeated("");
    } catch (error) {
      console.error(error);
      setResult("Ошибка смены пароля.");
    }
  }

  return (
    <SettingRow title="Смена пароля" query={query}>
      {(
        [
          ["Введите новый пароль", password, setPassword],
          ["Введите новый пароль еще раз", repeated, setRepeated],
        ] as const
      ).map(([placeholder, value, setValue]) => (
        <input
          key={placeholder}
          className="settings-value-input search_input"
          type="password"
          autoComplete="new-password"
          placeholder={placeholder}
          value={value}
          onChange={(event) => setValue(event.target.value)}
        />
      ))}
      <button type="button" className="settings-value-button button-dark" onClick={() => void change()}>
        Сменить
      </button>
      {result && <p className="settings-result-text">{result}</p>}
    </SettingRow>
  );
}

interface ToggleProps extends RowProps {
  title: string;
  description?: string;
  storageKey: string;
  /** Whether a stored "true" means the feature is on (else it means off). */
  storedMeansOn: boolean;
}

/** An on/off preference; "true" marks the state that differs from the default, "" the default. */
function ToggleSetting({ title, description = "", storageKey, storedMeansOn, query }: ToggleProps) {
  const [on, setOn] = useState(() => isSet(storageKey) === storedMeansOn);
  function flip() {
    const next = !on;
    if (writePreference(storageKey, next === storedMeansOn ? "true" : "")) setOn(next);
  }
  return (
    <SettingRow title={title} query={query}>
      <p className="value-block">{`${description}Текущее значение: ${onOff(on)}`}</p>
      <button type="button" className="settings-value-button button-dark" onClick={flip}>
        {on ? "Выключить" : "Включить"}
      </button>
    </SettingRow>
  );
}

export function DiscordActivitySetting({ query }: RowProps) {
  return (
    <ToggleSetting
      title="Отображение активности в Discord"
      storageKey={PRESENCE_DISABLED_KEY}
      storedMeansOn={false}
      query={query}
    />
  );
}

export function AltConnectionSetting({ query }: RowProps) {
  return (
    <ToggleSetting
      title="Использовать альтернативное подключение"
      description={
        "Если включено, то в плеере будет использоваться альтернативное соединение. " +
        "Используйте если испытываете проблемы с воспроизведением видео. "
      }
      storageKey={ALT_CONNECTION_KEY}
      storedMeansOn
      query={query}
    />
  );
}

const SKIPS_CATEGORIES: { value: string; label: string }[] = [
  { value: "none", label: "Никакие" },
  { value: "verified", label: "Проверенные" },
  { value: "all", label: "Все" },
];

export function SkipsCategorySetting({ query }: RowProps) {
  const [category, setCategory] = useState(readSkipsCategory);
  const label = SKIPS_CATEGORIES.find((entry) => entry.value === category)?.label ?? "";
  return (
    <SettingRow title="Пропуск моментов (опенинги/эндинги)" query={query}>
      <p className="value-block">{`Текущее значение: ${label}`}</p>
      <div className="settings-horizontal-buttons">
        {SKIPS_CATEGORIES.map((entry) => (
          <button
            key={entry.value}
            type="button"
            className="settings-value-button button-dark"
            onClick={() => writePreference(SKIPS_CATEGORY_KEY, entry.value) && setCategory(entry.value)}
          >
            {entry.label}
          </button>
        ))}
      </div>
    </SettingRow>
  );
}

export function SkipTimeSetting({ query }: RowProps) {
  const [seconds, setSeconds] = useState(getSkipTime);
  function edit(text: string) {
    const typed = Number(text);
    // The player falls back to its default for anything out of range, so the
    // number is kept as typed; an emptied field is stored as 0 and then shows
    // what the player will use.
    if (!Number.isFinite(typed) || typed === 0) {
      writePreference(SKIP_TIME_KEY, "0");
      setSeconds(getSkipTime());
      return;
    }
    writePreference(SKIP_TIME_KEY, String(typed));
    setSeconds(typed);
  }
  return (
    <SettingRow title="Самостоятельная перемотка опенинга" query={query}>
      <p className="value-block">
        Количество секунд на которое будет перематывать кнопка для самостоятельной перемотки опенинга
      </p>
      <input
        className="settings-value-input search_input"
        type="number"
        min={10}
        max={300}
        step={5}
        placeholder="Введите кол-во секунд"
        value={seconds}
        onChange={(event) => edit(event.target.value)}
      />
    </SettingRow>
  );
}

/** The first three titles that contain the text, in the list's order. */
export function suggestTranslations(text: string): string[] {
  if (text === "") return [];
  const wanted = text.toLowerCase();
  return TRANSLATION_TITLES.filter((title) => title.toLowerCase().includes(wanted)).slice(0, 3);
}

export function FavoriteTranslationSetting({ query }: RowProps) {
  const [text, setText] = useState(() => readPreference(FAVORITE_TRANSLATION_KEY));

  // An empty field picks up the stored title again, in case it was set
  // elsewhere meanwhile.
  useEffect(() => {
    setText((current) => (current === "" ? readPreference(FAVORITE_TRANSLATION_KEY) : current));
  }, [query]);

  function choose(title: string) {
    setText(title);
    writePreference(FAVORITE_TRANSLATION_KEY, title);
  }

  return (
    <SettingRow title="Избранная озвучка" query={query}>
      <p className="value-block">
        Если вы укажите свою любимую озвучку, то плеер станет ее выбирать автоматически
      </p>
      <input
        className="settings-value-input search_input"
        type="text"
        placeholder="Начните писать"
        value={text}
        onChange={(event) => choose(event.target.value)}
      />
      {suggestTranslations(text).map((title) => (
        <button key={title} type="button" className="button-dark" onClick={() => choose(title)}>
          {title}
        </button>
      ))}
    </SettingRow>
  );
}
