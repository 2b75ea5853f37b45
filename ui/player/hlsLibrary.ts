// The one import of hls.js. The UMD build, not the ES module a bare
// "hls.js" import resolves to: only the UMD build can start its transmuxing
// worker (the module build demuxes on the page's thread even with the worker
// enabled). The full build, not the light one: streams with a separate audio
// rendition need its audio-track controller, or their audio playlist is never
// requested and they play silent.
import Hls from "hls.js/dist/hls.min.js";
import type { HlsLibrary } from "./engine";

export const hlsLibrary = Hls as unknown as HlsLibrary;
