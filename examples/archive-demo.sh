#!/bin/sh
# Builds an application class-data archive for the demo and runs the demo
# with and without it, showing where our classes come from and how long each
# run takes. `make demo-archive` runs it; so does a CTest smoke test.
#   examples/archive-demo.sh [build folder] [java]
# JDK 17 to 24: a dynamic archive (-XX:ArchiveClassesAtExit once, then
# -XX:SharedArchiveFile). JDK 25 and later: the AOT cache (-XX:AOTCacheOutput
# once, then -XX:AOTCache). Either way the classes must come from jars.
# Exits 1 unless the archived run loaded the module's classes from the archive,
# 77 where the VM cannot use an archive for these jars.
set -eu
BUILD=${1:-build}
JAVA=${2:-java}
CP="$BUILD/lib/zvJniConnect.jar:$BUILD/loopback/zvLoopbackCodes.jar:$BUILD/examples/zvDemo.jar"
OUT="$BUILD/examples/archive"
# demo [options]: the demo, each option one word, so that the folders may hold spaces.
demo() { "$JAVA" "$@" -cp "$CP" -Djava.library.path="$BUILD/lib" Demo; }
mkdir -p "$OUT"

feature=$("$JAVA" -XshowSettings:properties -version 2>&1 | sed -n 's/^ *java.specification.version = //p')
# Before 25 the VM does not take a class from its archive when the jar's path
# holds a space (seen on 17.0.21): the recipe cannot show anything there.
case "$CP" in
  *" "*) if [ "$feature" -lt 25 ]; then
    echo "skipped: JDK $feature takes no class from its archive when a jar's path holds a space ($CP)"
    exit 77
  fi ;;
esac
if [ "$feature" -ge 25 ]; then
  archive="$OUT/demo-$feature.aot"
  make_it="-XX:AOTCacheOutput=$archive"
  use_it="-XX:AOTCache=$archive"
else
  archive="$OUT/demo-$feature.jsa"
  make_it="-XX:ArchiveClassesAtExit=$archive"
  use_it="-XX:SharedArchiveFile=$archive"
fi
rm -f "$archive" "$archive.config"

# The training run: the demo itself, once.
demo "$make_it" > "$OUT/training-$feature.log" 2>&1 || {
  echo "the training run failed (see $OUT/training-$feature.log)"; exit 1; }

now_ms() { date +%s%3N; }
run() {  # run <label> <log> [options]: the demo with class loading logged
  label=$1; log=$2; shift 2
  start=$(now_ms)
  demo "$@" -Xlog:class+load=info:file="$log" > "$log.out" 2>&1 || {
    echo "the demo failed $label (see $log.out)"; exit 1; }
  took=$(($(now_ms) - start))
  ours=$(grep -c ' com\.zelvane\.connect\.' "$log" || true)
  shared=$(grep ' com\.zelvane\.connect\.' "$log" | grep -c 'source: shared objects file' || true)
  echo "  $label: $took ms, $shared of our $ours classes from the archive"
}

echo "JDK $feature, archive $archive ($(du -k "$archive" | cut -f1) KiB):"
run "without the archive" "$OUT/plain-$feature.log"
run "with the archive   " "$OUT/archived-$feature.log" "$use_it"
if ! grep -q 'com\.zelvane\.connect\.zvJniConnect source: shared objects file' "$OUT/archived-$feature.log"; then
  echo "the module's class did not come from the archive (see $OUT/archived-$feature.log)"
  exit 1
fi
echo "  the module's classes came from the archive: \"source: shared objects file\""
