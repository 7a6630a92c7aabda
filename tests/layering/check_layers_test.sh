#!/usr/bin/env bash
# Runs the layering check over small trees: a clean one passes, and each case
# (one upward include or link) fails naming the file.
set -euo pipefail
check=$1
work=$(mktemp -d /tmp/rx_layers.XXXXXX)
trap 'rm -rf "$work"' EXIT

# tree <dir>: a clean tree with one library per level and a stand-in.
tree() {
  mkdir -p "$1"/{base,platform,media/fake,librtsp/src/rtp,rtspclient,app,tests/support,tools}
  printf '#include "base/log.h"\n#include "platform/host/mi_kit_sim.h"\n' > "$1/platform/p.cc"
  printf '#include "platform/platform.h"\n#include "base/log.h"\n' > "$1/media/m.cc"
  echo '#include "tests/support/call_log.h"' > "$1/media/fake/mf.cc"
  echo '#include "rtp/r.h"' > "$1/librtsp/src/rtp/r.cc"
  echo '#include "rtp/r.h"' > "$1/rtspclient/c.cc"
  printf '#include "media/media.h"\n#include "rtspclient/c.h"\n' > "$1/app/a.cc"
  printf '#include "app/a.h"\n#include "tests/support/call_log.h"\n#include "platform/host/mi_kit_sim.h"\n' > "$1/tests/t.cc"
  echo '#include "app/a.h"' > "$1/tools/x.cc"
  echo 'add_library(rx_base STATIC l.cc)' > "$1/base/CMakeLists.txt"
  printf 'add_library(rx_platform STATIC p.cc)\ntarget_link_libraries(rx_platform PUBLIC rx_base)\n' > "$1/platform/CMakeLists.txt"
  printf 'add_library(rx_media STATIC m.cc)\ntarget_link_libraries(rx_media PUBLIC\n  rx_platform Threads::Threads)\n' > "$1/media/CMakeLists.txt"
  printf 'add_library(rx_app STATIC a.cc)\ntarget_link_libraries(rx_app PUBLIC rx_media)\n' > "$1/app/CMakeLists.txt"
  echo 'add_library(rx_fake_calllog STATIC call_log.cc)' > "$1/tests/support/CMakeLists.txt"
}

tree "$work/clean"
"$check" "$work/clean" || { echo "clean tree refused"; exit 1; }

# case: file to change | line appended | what the report must name
cases=(
  'media/m.cc|#include "app/main_server.h"|media/m.cc includes "app/main_server.h"'
  'base/l.h|#include "platform/platform.h"|base/l.h includes'
  'librtsp/src/rtp/r.cc|#include "rtspclient/c.h"|librtsp/src/rtp/r.cc includes'
  'platform/p.cc|#include "rtp/r.h"|platform/p.cc includes "rtp/r.h"'
  'media/m.cc|#include "tests/support/call_log.h"|media/m.cc includes "tests/'
  'media/fake/mf.cc|#include "app/a.h"|media/fake/mf.cc includes'
  'media/m.cc|#include "platform/host/mi_kit_sim.h"|media/m.cc includes "platform/host/'
  'media/CMakeLists.txt|target_link_libraries(rx_media PRIVATE rx_app)|media/CMakeLists.txt links rx_app'
  'platform/CMakeLists.txt|target_link_libraries(rx_platform\n PUBLIC rx_media)|platform/CMakeLists.txt links rx_media'
)
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r file line want <<<"$c"
  n=$((n + 1))
  tree "$work/$n"
  printf '%b\n' "$line" >> "$work/$n/$file"
  if out=$("$check" "$work/$n"); then
    echo "case $n ($file): not refused"; exit 1
  fi
  grep -qF -- "$want" <<<"$out" || { echo "case $n: report lacks '$want': $out"; exit 1; }
done
echo "layering check: clean tree passes, $n upward uses refused"
