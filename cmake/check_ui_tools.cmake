# Run before the UI build: without the npm packages, npx would only print its
# own "missing packages" error, which does not say what to do.
if(NOT EXISTS "${SOURCE_DIR}/node_modules/.bin/vite")
  message(FATAL_ERROR
    "The web UI's build tools are not installed. Run this once, then build again:\n"
    "    cd ${SOURCE_DIR} && npm ci\n"
    "(or bash scripts/setup.sh, which also installs the Debian packages).")
endif()
