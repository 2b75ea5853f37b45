// Records of the video-source lookups, as the sources host sends them.

/** One own upload of the service; the badge lists of the panels read four fields. */
export interface AdditionalSourceInfo {
  translation: string;
  episode: number;
  anime_id: number;
  quality: number | string;
}
