#!/usr/bin/env bash
# Installs what the Windows cross build and its runs under Wine need, with
# apt-get, and builds the Windows dependencies (SQLite, GoogleTest,
# nlohmann/json) once into a prefix of their own. Does nothing when all of
# it is there already.
#   setup_windows.sh [msvcrt|ucrt]
#     msvcrt (the default): build/windows-deps, for the cross builds that
#       link against msvcrt.dll (GCC and clang);
#     ucrt: build/windows-deps-ucrt, for the build linked against the
#       Universal CRT (cmake/mingw-w64-x86_64-ucrt.cmake), with the specs
#       file that makes MinGW's GCC link it; SQLite, plain C, is compiled
#       with the UCRT's own declarations (_UCRT).
set -euo pipefail
cd "$(dirname "$0")/.."
crt=${1:-msvcrt}
case $crt in
  msvcrt) prefix=$PWD/build/windows-deps toolchain=$PWD/cmake/mingw-w64-x86_64.cmake crt_flags=() ;;
  ucrt) prefix=$PWD/build/windows-deps-ucrt toolchain=$PWD/cmake/mingw-w64-x86_64-ucrt.cmake crt_flags=(-D_UCRT) ;;
  *) echo "setup_windows: unknown CRT '$crt' (msvcrt or ucrt)" >&2; exit 2 ;;
esac
bash scripts/setup.sh

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  wine64 wine
  tcl dpkg-dev
  googletest nlohmann-json3-dev
)
source "$(dirname "${BASH_SOURCE[0]}")/install_missing.sh"
install_missing setup_windows "${packages[@]}"

[[ -f $prefix/.complete ]] && exit 0

# Runs a command with its output set aside, and shows that output when the
# command fails.
quietly() {
  local log status=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  if ((status)); then
    echo "setup_windows: failed with status $status: $*" >&2
    cat "$log" >&2
  fi
  rm -f "$log"
  return "$status"
}

# Several builds of this tree may ask for the prefix at once: one builds it.
mkdir -p build
exec 9>"$prefix.lock"
flock 9
[[ -f $prefix/.complete ]] && exit 0
rm -rf "$prefix"
mkdir -p "$prefix"/{src,include,lib}
started=$SECONDS

if [[ $crt == ucrt ]]; then
  # This GCC links msvcrt.dll and has no switch for another CRT: its own
  # specs with the Universal CRT's import library in msvcrt's place. Its
  # prebuilt winpthreads still calls msvcrt's _setjmp, which the UCRT names
  # __intrinsic_setjmp; a small library of ours gives the old name.
  echo "setup_windows: specs and _setjmp for the Universal CRT"
  x86_64-w64-mingw32-gcc-posix -c cmake/ucrt_setjmp.S -o "$prefix/src/ucrt_setjmp.o"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libucrt_setjmp.a" "$prefix/src/ucrt_setjmp.o"
  x86_64-w64-mingw32-gcc-posix -dumpspecs |
    sed -e 's/-lmsvcrt\b/-lucrt_setjmp -lucrt/g' >"$prefix/lib/ucrt.specs"
  if ! grep -q -- '-lucrt_setjmp -lucrt' "$prefix/lib/ucrt.specs" ||
     grep -q -- '-lmsvcrt' "$prefix/lib/ucrt.specs"; then
    echo "setup_windows: this GCC's specs do not link -lmsvcrt as expected" >&2
    exit 1
  fi
fi

# SQLite: the same Debian source package as the Linux build's libsqlite3-dev,
# with Debian's patches, made into the amalgamation and compiled with MinGW.
sqlite_version=$(dpkg-query -W -f='${source:Version}' libsqlite3-dev)
if ! apt-cache showsrc sqlite3 2>/dev/null | grep -q '^Package: sqlite3'; then
  # The source entries of the release this machine runs.
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  if [[ -z $codename ]]; then
    echo "setup_windows: /etc/os-release names no release (VERSION_CODENAME)" >&2
    exit 1
  fi
  sources=/etc/apt/sources.list.d/debian-sources.sources
  if ((EUID != 0)); then
    echo "setup_windows: apt has no source entries for sqlite3; as root, add Debian's" >&2
    echo "setup_windows: deb-src entries for $codename to $sources and run apt-get update" >&2
    exit 1
  fi
  echo "setup_windows: adding Debian's source entries for $codename to apt"
  cat >"$sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt-get update -qq
fi
echo "setup_windows: SQLite $sqlite_version from Debian's source package"
(
  cd "$prefix/src"
  # apt fetches as its own user where it can write.
  if ((EUID == 0)) && id _apt >/dev/null 2>&1; then chown _apt "$prefix/src"; fi
  quietly apt-get source --download-only -qq "sqlite3=$sqlite_version"
  quietly dpkg-source -x --no-check sqlite3_*.dsc sqlite3
  cd sqlite3
  quietly ./configure --disable-tcl
  quietly make -s sqlite3.c
  # One file, one core: -O1 keeps it short.
  x86_64-w64-mingw32-gcc-posix -O1 "${crt_flags[@]}" -DSQLITE_THREADSAFE=1 -c sqlite3.c -o sqlite3.o
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libsqlite3.a" sqlite3.o
  cp sqlite3.h sqlite3ext.h "$prefix/include/"
)

# nlohmann/json: only its own headers and CMake package, never the host's
# /usr/include as a whole (glibc's headers would shadow MinGW's).
ln -s /usr/include/nlohmann "$prefix/include/nlohmann"
mkdir -p "$prefix/share/cmake"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"

# GoogleTest from Debian's sources, built with MinGW.
echo "setup_windows: GoogleTest from /usr/src/googletest"
quietly cmake -S /usr/src/googletest -B "$prefix/src/googletest-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DHOOK_CHAIN_WINDOWS_DEPS="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -Dgtest_disable_pthreads=OFF
quietly cmake --build "$prefix/src/googletest-build" -j "${JOBS:-$(nproc)}"
quietly cmake --install "$prefix/src/googletest-build"

rm -rf "$prefix/src"
touch "$prefix/.complete"
echo "setup_windows: dependencies built in $((SECONDS - started)) s"
