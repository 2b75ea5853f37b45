#!/usr/bin/env bash
# Refuses any C++ #include whose path has a ".." step.
#
#   check_includes.sh FILE...
#
# Each host library finds its headers through include roots that hold only
# its own layer's folders and those below it, so an include that runs back up
# does not compile. A path with ".." gets round that: from src/platform,
# "../lib/file_store.hpp" is found beside the including file, and
# "platform/../lib/file_store.hpp" through the root's folder link. Headers are
# named from a root instead ("lib/file_store.hpp", "platform/glob.hpp").
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 FILE..." >&2
  exit 2
fi

# file:line: the include, for every path with a ".." step, quoted or not.
findings=$(awk '
  match($0, /^[ \t]*#[ \t]*include(_next)?[ \t]*[<"][^">]*[">]/) {
    path = substr($0, RSTART, RLENGTH)
    sub(/^[^<"]*[<"]/, "", path)
    sub(/[">]$/, "", path)
    steps = split(path, step, "/")
    for (i = 1; i <= steps; i++) {
      if (step[i] == "..") {
        line = $0
        sub(/^[ \t]+/, "", line)
        print FILENAME ":" FNR ": " line
        break
      }
    }
  }' "$@")

if [[ -n "$findings" ]]; then
  printf '%s\n' "$findings" >&2
  echo "An #include may not climb with \"..\": name the header from its layer's include root" \
    "(\"lib/file_store.hpp\", not \"../lib/file_store.hpp\"), so that no layer reaches one above it." >&2
  exit 1
fi
