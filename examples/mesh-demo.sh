#!/bin/sh
# The mesh demo's two programs, as two terminals would run them: bob waits in
# the background, alice finds him by a LAN scan, talks and ends; bob sees the
# end and ends too. Exits with the first failure of either.
#   examples/mesh-demo.sh <build folder> [java]
set -eu
# The loader skips relative entries of java.library.path: the folder goes in absolute.
build=$(cd "${1:-build}" && pwd)
java=${2:-java}
cp="$build/lib/zvJniConnect.jar:$build/loopback/zvLoopbackCodes.jar:$build/examples/zvDemo.jar"
folder=$(mktemp -d "${TMPDIR:-/tmp}/zvmesh-demo.XXXXXX")
bob=""
trap '[ -z "$bob" ] || kill "$bob" 2>/dev/null || true; rm -rf "$folder"' EXIT
"$java" -Xcheck:jni -cp "$cp" -Djava.library.path="$build/lib" MeshDemo "$folder" wait &
bob=$!
"$java" -Xcheck:jni -cp "$cp" -Djava.library.path="$build/lib" MeshDemo "$folder" call
wait "$bob"
bob=""
