#!/usr/bin/env bash
# build.sh [BUILD_DIR] [CMAKE_ARGS...]: configures and builds Varnok with
# warnings as errors. The default folder is build/.
#
# Debug information is line tables only (-g1): enough for sanitizer reports
# and backtraces, at a third less compile time than full -g.
# A build without a sanitizer takes Debian's hardening flags (stack
# protector, fortified functions, read-only relocations bound at start), as
# dpkg-buildflags gives them to packages, so the build the tests run is the
# build scripts/package.sh packs. Sanitizer builds leave them out: fortified
# functions would hide the calls the sanitizers watch.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true

# The sanitizer asked for, else the one the folder was configured with.
sanitizer=$(sed -n 's/^VARNOK_SANITIZE:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
for arg in "$@"; do
  case "$arg" in -DVARNOK_SANITIZE=*) sanitizer="${arg#-DVARNOK_SANITIZE=}" ;; esac
done
compile_flags=""
link_flags=""
if [ -z "$sanitizer" ]; then
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  buildflag() { (cd "$root" && dpkg-buildflags --get "$1"); }
  compile_flags="$(buildflag CPPFLAGS) $(buildflag CXXFLAGS)"
  link_flags="$(buildflag LDFLAGS)"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNOK_WERROR=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS="$compile_flags" -DCMAKE_EXE_LINKER_FLAGS="$link_flags" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
