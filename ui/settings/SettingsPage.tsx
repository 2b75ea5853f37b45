import { useState } from "react";
import "../core/blocks.css";
import {
  AltConnectionSetting,
  AppVersionSetting,
  ConnectionInfoSetting,
  DiscordActivitySetting,
  FavoriteTranslationSetting,
  PasswordSetting,
  SkipsCategorySetting,
  SkipTimeSetting,
} from "./settingRows";
import "./SettingsPage.css";

/** The page "settings": a filter over the preferences, the password and the connection details. */
export function SettingsPage() {
  const [query, setQuery] = useState("");
  return (
    <div className="index-block">
      <input
        className="search_input"
        type="text"
        placeholder="Поиск по параметрам"
        value={query}
        onChange={(event) => setQuery(event.target.value.toLowerCase())}
      />
      <AppVersionSetting query={query} />
      <ConnectionInfoSetting query={query} />
      <PasswordSetting query={query} />
      <DiscordActivitySetting query={query} />
      <AltConnectionSetting query={query} />
      <SkipsCategorySetting query={query} />
      <SkipTimeSetting query={query} />
      <FavoriteTranslationSetting query={query} />
    </div>
  );
}
