// The one import of hls.js. The UMD build, not the ES module a bare
// "hls.js" import resolves to: only the UMD build can start its transmuxing
// worker (the module build demuxes on the page's thread even with the worker
// enabled). The light build is enough: the service's streams carry no
// alternate audio, subtitle tracks or DRM.
import Hls from "hls.js/dist/hls.light.min.js";
import type { HlsLibrary } from "./engine";

export const hlsLibrary = Hls as unknown as HlsLibrary;
