// A shooting star: the star at the upper right, two trails curving in from
// the lower left. Drawn inline so that the build emits no extra picture file.
const LOGO_SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" width="216" height="133" viewBox="0 0 216 133">' +
  '<g fill="none" stroke="#FF4A6A" stroke-width="5" stroke-linecap="round" stroke-linejoin="round">' +
  '<path d="M12 118C50 108 86 91 118 67"/>' +
  '<path d="M40 128C78 120 110 104 134 84"/>' +
  "</g>" +
  '<polygon fill="#FF4A6A" stroke="#FF4A6A" stroke-width="5" stroke-linejoin="round" ' +
  'points="160 10 171.2 40.6 203.7 41.8 178.1 61.9 187 93.2 160 75 133 93.2 141.9 61.9 116.3 41.8 148.8 40.6"/>' +
  "</svg>";

/** The logo as a data URL, for an image element with the class "logo". */
export const LOGO_DATA_URL = `data:image/svg+xml,${encodeURIComponent(LOGO_SVG)}`;
