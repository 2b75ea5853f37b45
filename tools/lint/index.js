// typescript-eslint resolves "typescript" from where it is installed; re-exporting it
// from here makes the project's config load the copy kept beside this file.
export { default } from 'typescript-eslint';
