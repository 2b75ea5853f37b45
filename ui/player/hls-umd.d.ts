// The UMD builds of hls.js carry no type files of their own; they export the
// same class as the package's main entry.
declare module "hls.js/dist/hls.min.js" {
  import Hls from "hls.js";
  export default Hls;
}
