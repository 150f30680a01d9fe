#!/bin/sh
# Fails when a core source includes anything but stdint.h, stddef.h,
# limits.h, stdarg.h or the project's own headers: the DOS build has nothing else.
src=${1:?source folder}
bad=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' \
        "$src/cli" "$src/calendar" "$src/format" "$src/clock" "$src/calib" \
        "$src/platform/platform.h" "$src/platform/text.h" "$src/platform/text.cpp" \
        "$src/platform/output.h" "$src/platform/output.cpp" \
      | grep -vE '<(stdint|stddef|limits|stdarg)\.h>')
if [ -n "$bad" ]; then
  echo "The core includes headers the DOS build does not have:"
  echo "$bad"
  exit 1
fi
echo "core includes: freestanding"
