import { useEffect, useId, useState, type ChangeEvent } from "react";
import "./AuthPage.css";
import { apiClient } from "./api";
import { osType } from "./bridge";
import { describeRequestError } from "./errors";
import { Loader } from "./Loader";
import { LOGO_DATA_URL } from "./logo";
import { openExternal } from "./opener";
import { WEBSITE_BASE } from "./settings";
import { storeTokenPair } from "./storage";
import type { AuthTokens } from "./types";

export type AuthMode = "browser" | "passwd" | "email" | "menu";

/** The inner block shows this long after the screen mounts. */
export const REVEAL_DELAY_MS = 1500;

export const AUTH_ERROR_TEXT = "Ошибка авторизации. Проверьте данные";

/**
 * Mailed codes reach users with stray letters around them: drops the first
 * "L", then the first "l", the first "R" and the first "r"; nothing else.
 */
export function cleanEmailCode(code: string): string {
  let cleaned = code;
  for (const letter of ["L", "l", "R", "r"]) cleaned = cleaned.replace(letter, "");
  return cleaned;
}

function tokensOf(data: unknown): AuthTokens | null {
  if (typeof data !== "object" || data === null) return null;
  const { accessToken, refreshToken } = data as Partial<Record<keyof AuthTokens, unknown>>;
  if (typeof accessToken !== "string" || typeof refreshToken !== "string") return null;
  return accessToken && refreshToken ? { accessToken, refreshToken } : null;
}

interface FieldProps {
  label: string;
  type: "text" | "password" | "email";
  name: string;
  value: string;
  onChange: (value: string) => void;
}

function Field({ label, type, name, value, onChange }: FieldProps) {
  const id = useId();
  return (
    <div className="auth-input">
      <label className="auth-input-label" htmlFor={id}>
        {label}
      </label>
      <input
        id={id}
        className="auth-input-input"
        type={type}
        name={name}
        placeholder={label}
        value={value}
        onChange={(event: ChangeEvent<HTMLInputElement>) => onChange(event.target.value)}
      />
    </div>
  );
}

interface AuthPageProps {
  /** The root's user loading, called once tokens are stored. */
  getUserInfo: () => void;
}

/** The sign-in screen: through the web site, with a password, or with a mailed code. */
export function AuthPage({ getUserInfo }: AuthPageProps) {
  const [mode, setMode] = useState<AuthMode>(() => (osType() === "windows" ? "browser" : "passwd"));
  // One value each for both forms, so switching modes keeps what was typed.
  const [identifier, setIdentifier] = useState("");
  const [secret, setSecret] = useState("");
  const [codeRequested, setCodeRequested] = useState(false);
  const [error, setError] = useState(false);
  const [busy, setBusy] = useState(false);
  const [revealed, setRevealed] = useState(false);

  useEffect(() => {
    const timer = window.setTimeout(() => setRevealed(true), REVEAL_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, []);

  function acceptTokens(data: unknown) {
    setBusy(false);
    // An answer without both tokens is not an error: nothing else happens.
    const tokens = tokensOf(data);
    if (!tokens) return;
    storeTokenPair(tokens.accessToken, tokens.refreshToken);
    getUserInfo();
  }

  function signInWithPassword() {
    setBusy(true);
    apiClient.post<unknown>("app2/auth/login", { username: identifier, password: secret }).then(
      (response) => acceptTokens(response.data),
      (failure: unknown) => {
        console.error("app2/auth/login:", describeRequestError(failure));
        setBusy(false);
        setError(true);
        setIdentifier("");
        setSecret("");
      },
    );
  }

  function requestEmailCode() {
    if (!identifier.includes("@")) {
      setError(true);
      return;
    }
    setBusy(true);
    apiClient.post<unknown>("app2/auth/email/send", { redirect: `${WEBSITE_BASE}/auth/email`, email: identifier }).then(
      () => {
        setCodeRequested(true);
        setError(false);
        setSecret("");
        setBusy(false);
      },
      (failure: unknown) => {
        console.error("app2/auth/email/send:", describeRequestError(failure));
        setError(true);
        setIdentifier("");
        setSecret("");
        setBusy(false);
      },
    );
  }

  function signInWithEmailCode() {
    setBusy(true);
    apiClient.post<unknown>("app2/auth/email/login", { code: cleanEmailCode(secret) }).then(
      (response) => acceptTokens(response.data),
      (failure: unknown) => {
        console.error("app2/auth/email/login:", describeRequestError(failure));
        setError(true);
        setBusy(false);
      },
    );
  }

  function openBrowserSignIn() {
    openExternal(`${WEBSITE_BASE}/auth/goapp`).catch((failure: unknown) => {
      console.error("Открытие сайта:", failure);
    });
  }

  const errorText = error && (
    <p className="auth-error" style={{ color: "crimson" }}>
      {AUTH_ERROR_TEXT}
    </p>
  );

  return (
    <div className="auth_container">
      <img className="logo" src={LOGO_DATA_URL} alt="logo" />
      <div className={`auth_container_2${revealed ? " revealed" : ""}`}>
        <p className="auth_text">Смотри 100+ аниме в 4К качестве вместе с друзьями</p>
        {busy && <Loader />}
        {mode === "browser" && (
          <>
            <button type="button" className="auth_button" onClick={openBrowserSignIn}>
              Авторизоваться через браузер
            </button>
            <p className="auth_text_2">
              Вы будете перенаправленны на сайт. Авторизируйтесь на сайте, а после вернитесь в приложение.
            </p>
          </>
        )}
        {mode === "passwd" && (
          <>
            {errorText}
            <Field label="Имя пользователя" type="text" name="username" value={identifier} onChange={setIdentifier} />
            <Field label="Пароль" type="password" name="password" value={secret} onChange={setSecret} />
            <button type="button" className="auth-enter-button" onClick={signInWithPassword}>
              Войти
            </button>
          </>
        )}
        {mode === "email" && (
          <>
            {errorText}
            <Field label="Email" type="email" name="email" value={identifier} onChange={setIdentifier} />
            {codeRequested && (
              <Field label="Код с почты" type="password" name="password" value={secret} onChange={setSecret} />
            )}
            <button
              type="button"
              className="auth-enter-button"
              onClick={codeRequested ? signInWithEmailCode : requestEmailCode}
            >
              Продолжить
            </button>
          </>
        )}
        {mode === "menu" && (
          <div className="auth-form">
            <div className="auth-choose-buttons">
              <button type="button" className="auth-choose-menu-button button-dark" onClick={() => setMode("browser")}>
                через браузер
              </button>
              <button type="button" className="auth-choose-menu-button button-dark" onClick={() => setMode("passwd")}>
                с помощью пароля
              </button>
              <button type="button" className="auth-choose-menu-button button-dark" onClick={() => setMode("email")}>
                с Email
              </button>
            </div>
          </div>
        )}
        {mode !== "menu" && (
          <p className="text_button" role="button" onClick={() => setMode("menu")}>
            Вы также можете использовать другие методы авторизации
          </p>
        )}
      </div>
    </div>
  );
}
