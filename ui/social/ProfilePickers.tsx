import { useState, type ChangeEvent } from "react";
import { Loader } from "../core/Loader";
import type { UploadKind } from "./types";
import { uploadProfileImage, type UploadOutcome } from "./upload";

interface PickerProps {
  /** Told how an upload went; not called when no file was chosen. */
  onUploaded?: (kind: UploadKind, outcome: UploadOutcome) => void;
}

interface PickerSetup {
  kind: UploadKind;
  accept: string;
  inputClass: string;
  overlayClass: string;
  label: string;
}

// An invisible file input over the whole picture, so a click anywhere on it
// opens the system's file chooser; the overlay under it shows on hover, and
// stays with a spinner while a picture is being prepared and sent.
function Picker({ kind, accept, inputClass, overlayClass, label, onUploaded }: PickerSetup & PickerProps) {
  const [uploading, setUploading] = useState(false);

  function changed(event: ChangeEvent<HTMLInputElement>) {
    if (!event.target.files?.length) return;
    setUploading(true);
    void uploadProfileImage(event, kind).then((outcome) => {
      setUploading(false);
      if (outcome) onUploaded?.(kind, outcome);
    });
  }
  return (
    <>
      <input
        type="file"
        className={inputClass}
        accept={accept}
        aria-label={label}
        disabled={uploading}
        onChange={changed}
      />
      <div className={uploading ? `${overlayClass} uploading` : overlayClass}>
        {uploading ? <Loader size={48} /> : <span className="material-symbols-rounded">image</span>}
      </div>
    </>
  );
}

export function BannerPicker(props: PickerProps) {
  return (
    <Picker
      kind="banner"
      accept="image/png, image/jpeg, image/webp"
      inputClass="profile-banner-change-input"
      overlayClass="profile-banner-change"
      label="Сменить баннер"
      {...props}
    />
  );
}

export function AvatarPicker(props: PickerProps) {
  return (
    <Picker
      kind="avatar"
      accept="image/*"
      inputClass="profile-banner-change-input profile-avatar-change-input"
      overlayClass="profile-banner-change profile-avatar-change"
      label="Сменить аватар"
      {...props}
    />
  );
}
