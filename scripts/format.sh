#!/usr/bin/env bash
# Checks (--check, the default) or applies (--fix) the C++ style in
# .clang-format to the host, its configuration, the build tools and the
# C++ tests. The check also refuses an #include that climbs with ".."
# (scripts/check_includes.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:---check}
case "$mode" in
  --check | --fix) ;;
  *)
    echo "usage: $0 [--check|--fix]" >&2
    exit 2
    ;;
esac

clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
  echo "$clang_format not found: run scripts/setup.sh --test or install the Debian package clang-format." >&2
  exit 1
fi
# Other major versions lay out some constructs differently, so a check with
# one may fail on code formatted with another.
version=$("$clang_format" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [[ "$version" != 14 ]]; then
  echo "note: the tree is formatted with clang-format 14; this is version ${version:-unknown}." >&2
fi

mapfile -d '' files < <(find src config tools tests/host tests/package \
  -name node_modules -prune -o \
  -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.cc' -o -name '*.c' -o -name '*.h' \) -print0 | sort -z)
if ((${#files[@]} == 0)); then
  echo "no C++ files found" >&2
  exit 1
fi

if [[ "$mode" == --fix ]]; then
  "$clang_format" -i --style=file "${files[@]}"
  exit 0
fi

# Headers are named from the layers' include roots, never by a path that
# climbs out of a folder; the layout check runs as well either way.
includes=0
bash scripts/check_includes.sh "${files[@]}" || includes=1

# One run over every file; its findings name the files that differ.
status=0
findings=$("$clang_format" --dry-run --Werror --style=file "${files[@]}" 2>&1 >/dev/null) || status=$?
mapfile -t differ < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$findings" | uniq)
if ((${#differ[@]})); then
  printf '  %s\n' "${differ[@]}" >&2
  echo "${#differ[@]} C++ files differ from .clang-format (see one with: $clang_format --dry-run FILE);" \
    "bash scripts/format.sh --fix lays them out." >&2
  exit 1
fi
if ((status)); then
  echo "$findings" >&2
  echo "$clang_format failed" >&2
  exit 1
fi
((includes == 0)) || exit 1
echo "${#files[@]} C++ files follow .clang-format."
