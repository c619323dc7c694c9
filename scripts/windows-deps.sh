# SPDX-License-Identifier: MIT
# Sourced by scripts/windows: what the Windows build needs besides the
# compiler, built once per machine into a cache outside the clone, every piece
# from Debian's own sources:
#   Qt 6 (qtbase) for Windows  cross-built from Debian's qt6-base source, or
#                              unpacked from the ready copy beside the clone
#                              (../shared/windows/) when its checksum matches
#   hidapi.dll                 Windows backend of Debian's hidapi source
#   QCoro                      the headers of Debian's qcoro-qt6-dev (the one
#                              compiled piece is ours: src/qcoro)
#   libzip                     static libzip and static zlib from Debian's
#                              libzip and zlib sources (the sigrok session file)
#   SQLite                     static libsqlite3 from Debian's sqlite3 source
#                              (its amalgamation made by the source's own
#                              configure and make with the build machine's
#                              tclsh, then compiled for Windows)
#   libcurl.dll                from Debian's curl source: HTTP and HTTPS
#                              only, TLS through Windows' own Schannel (the
#                              sending to InfluxDB)
# Each piece sits in a folder named after its source version and a hash of how
# it is built, so a change of either builds it anew beside the old one.
# Sources come through a private apt configuration inside the cache (deb-src
# lines made from the archives this machine is already set up with); the
# system's own apt set-up is left as it is.

JOULIX_WINDOWS_CACHE="${JOULIX_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/joulix-windows}"
JOULIX_MINGW=x86_64-w64-mingw32

# Qt's configure line for Windows: release, shared, trimmed to Core, Gui,
# Widgets and Test with the windows, offscreen and minimal platform plugins.
# DirectWrite goes with Direct2D (the windows plugin does not link with one
# and not the other); tablet events go because Debian's source has no wintab.
JOULIX_QT_VERSION=6.4.2
JOULIX_QT_CONFIGURE=(
  -release -shared -nomake tests -nomake examples
  -no-opengl -no-dbus -no-icu -no-glib -no-fontconfig
  -qt-zlib -qt-libpng -no-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre
  -no-feature-sql -no-feature-network -no-feature-printsupport -no-feature-concurrent
  -no-feature-xml -no-feature-vulkan -no-feature-direct2d -no-feature-directwrite
  -no-feature-tabletevent -no-feature-zstd -no-feature-androiddeployqt
)
# The ready copy built with exactly that line from qt6-base 6.4.2+dfsg.
JOULIX_QT_READY_SHA256=5e65859c05a29de53c432e4c2ca11e15f8400d9caee9342bad969f7da3246f2e

joulix_win_say() { echo "windows: $*" >&2; }

# Runs a step and prints how long it took.
joulix_win_timed() {
  local name="$1" start=$SECONDS
  shift
  joulix_win_say "$name ..."
  "$@"
  joulix_win_say "$name took $((SECONDS - start)) s"
}

# Runs a command with its output in a log file.
joulix_win_logged() {
  local log="$1"
  shift
  "$@" >"$log" 2>&1
}

joulix_win_hash() { printf '%s\n' "$@" | sha256sum | cut -c1-12; }

# apt with the private configuration.
joulix_win_apt_options() {
  local apt="$JOULIX_WINDOWS_CACHE/apt"
  echo "-o Dir::Etc::SourceList=$apt/sources.list -o Dir::Etc::SourceParts=- -o Dir::State::Lists=$apt/lists -o Dir::Cache=$apt/cache -o APT::Sandbox::User=root"
}

# deb-src lines for every archive, suite and component the machine's apt uses
# (deb822 .sources files and one-line .list files alike).
joulix_win_source_lines() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk '
      function flush(   n, i, parts) {
        if (types ~ /(^| )deb( |$)/ && uris != "" && enabled != "no") {
          n = split(suites, parts, " ")
          for (i = 1; i <= n; i++)
            print "deb-src" (signed != "" ? " [signed-by=" signed "]" : "") " " uris " " parts[i] " " comps
        }
        types = uris = suites = comps = signed = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      { key = $1; sub(/:$/, "", key); $1 = ""; sub(/^ +/, "") }
      key == "Types" { types = $0 } key == "URIs" { uris = $0 } key == "Suites" { suites = $0 }
      key == "Components" { comps = $0 } key == "Signed-By" { signed = $0 } key == "Enabled" { enabled = $0 }
      END { flush() }' "$file"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n 's/^[ \t]*deb[ \t]/deb-src /p' "$file"
  done
}

joulix_win_apt_update() {
  local apt="$JOULIX_WINDOWS_CACHE/apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
  joulix_win_source_lines | sort -u >"$apt/sources.list.new"
  if [ ! -s "$apt/sources.list.new" ]; then
    echo "windows: no Debian archive is configured in /etc/apt; the sources cannot be fetched" >&2
    return 1
  fi
  # Fresh lists once a day at most.
  if ! cmp -s "$apt/sources.list.new" "$apt/sources.list" 2>/dev/null ||
    [ -z "$(find "$apt/lists" -maxdepth 1 -name '*Sources*' -mmin -1440 2>/dev/null | head -n 1)" ]; then
    mv "$apt/sources.list.new" "$apt/sources.list"
    # shellcheck disable=SC2046
    if ! apt-get -q $(joulix_win_apt_options) update >"$apt/update.log" 2>&1; then
      if [ -z "$(find "$apt/lists" -maxdepth 1 -name '*Sources*' | head -n 1)" ]; then
        cat "$apt/update.log" >&2
        echo "windows: the Debian source lists could not be fetched" >&2
        return 1
      fi
      joulix_win_say "the Debian source lists could not be refreshed; using the ones from before"
    fi
  else
    rm -f "$apt/sources.list.new"
  fi
}

# The version apt would fetch of a source package.
joulix_win_source_version() {
  # shellcheck disable=SC2046
  apt-get $(joulix_win_apt_options) source --print-uris "$1" 2>/dev/null |
    sed -n "s/^'[^']*' $1_\([^ ]*\)\.dsc .*/\1/p" | head -n 1
}

# Fetches and unpacks a source package into the cache; prints its folder.
joulix_win_fetch_source() {
  local package="$1" version="$2"
  local dir="$JOULIX_WINDOWS_CACHE/sources/${package}_$version"
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    # shellcheck disable=SC2046
    (cd "$dir" && apt-get -q $(joulix_win_apt_options) source "$package=$version" >fetch.log 2>&1) || {
      cat "$dir/fetch.log" >&2
      return 1
    }
    touch "$dir/.unpacked"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1
}

joulix_win_toolchain_file() { echo "$JOULIX_ROOT/cmake/toolchains/mingw-w64-$(uname -m | sed 's/amd64/x86_64/').cmake"; }

# Qt for Windows; sets JOULIX_WIN_QT to its prefix.
joulix_win_qt() {
  local key
  key="$(joulix_win_hash "qtbase $JOULIX_QT_VERSION" "${JOULIX_QT_CONFIGURE[@]}")"
  JOULIX_WIN_QT="$JOULIX_WINDOWS_CACHE/qt-$JOULIX_QT_VERSION-mingw-$key"
  if [ -f "$JOULIX_WIN_QT/.complete" ]; then
    joulix_win_say "Qt $JOULIX_QT_VERSION for Windows: cached in $JOULIX_WIN_QT ($(cat "$JOULIX_WIN_QT/.complete"))"
    return 0
  fi
  rm -rf "$JOULIX_WIN_QT"
  local ready="${JOULIX_QT_READY_ARCHIVE:-$JOULIX_ROOT/../shared/windows/qt-$JOULIX_QT_VERSION-mingw-w64.tar.xz}"
  if [ -f "$ready" ]; then
    if [ "$(sha256sum "$ready" | cut -d' ' -f1)" = "$JOULIX_QT_READY_SHA256" ]; then
      joulix_win_timed "unpacking the ready Qt for Windows ($ready)" joulix_win_qt_unpack "$ready"
      echo "unpacked from the ready copy $(basename "$ready")" >"$JOULIX_WIN_QT/.complete"
      return 0
    fi
    joulix_win_say "$ready does not have the expected checksum; building Qt from Debian's source instead"
  fi
  joulix_win_timed "building Qt $JOULIX_QT_VERSION for Windows from Debian's qt6-base source (about 20 to 25 minutes on two cores)" \
    joulix_win_qt_build
}

joulix_win_qt_unpack() {
  local staging="$JOULIX_WIN_QT.partial"
  rm -rf "$staging"
  mkdir -p "$staging"
  tar -xJf "$1" -C "$staging" --strip-components=1
  mv "$staging" "$JOULIX_WIN_QT"
}

joulix_win_qt_build() {
  joulix_win_apt_update
  local version source build staging
  version="$(joulix_win_source_version qt6-base)"
  case "$version" in
  "$JOULIX_QT_VERSION"*) ;;
  *)
    echo "windows: Debian's qt6-base is \"$version\", not $JOULIX_QT_VERSION" >&2
    return 1
    ;;
  esac
  source="$(joulix_win_timed "fetching qt6-base $version" joulix_win_fetch_source qt6-base "$version" | tail -n 1)"
  build="$JOULIX_WINDOWS_CACHE/qt-build"
  staging="$JOULIX_WIN_QT.partial"
  rm -rf "$build" "$staging"
  mkdir -p "$build"
  (
    cd "$build"
    joulix_win_timed "configuring Qt" joulix_win_logged configure.log "$source/configure" -prefix "$staging" \
      -xplatform win32-g++ -device-option CROSS_COMPILE=$JOULIX_MINGW- -qt-host-path /usr \
      "${JOULIX_QT_CONFIGURE[@]}" \
      -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$(joulix_win_toolchain_file)" \
      -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake ||
      { tail -n 40 configure.log >&2; exit 1; }
    # Ninja's own progress line, one per finished step, every 50th shown.
    joulix_win_timed "compiling Qt" bash -c 'set -o pipefail; cmake --build . --parallel "$(nproc)" 2>&1 |
      tee build.log | awk "/^\[[0-9]+\/[0-9]+\]/ { n++; if (n % 50 == 0) print \"windows: Qt \" \$1; fflush() }"' ||
      { grep -B2 -A20 'FAILED' build.log | head -n 60 >&2; exit 1; }
    joulix_win_timed "installing Qt" joulix_win_logged install.log cmake --install .
  )
  mv "$staging" "$JOULIX_WIN_QT"
  echo "built from Debian's qt6-base $version" >"$JOULIX_WIN_QT/.complete"
  rm -rf "$build"
}

# hidapi.dll from Debian's hidapi source; sets JOULIX_WIN_HIDAPI to the file.
joulix_win_hidapi() {
  local flags=(-shared -O2 -s -Wl,--no-insert-timestamp)
  joulix_win_apt_update
  local version
  version="$(joulix_win_source_version hidapi)"
  [ -n "$version" ] || { echo "windows: Debian's hidapi source was not found" >&2; return 1; }
  local dir="$JOULIX_WINDOWS_CACHE/hidapi-$version-$(joulix_win_hash "${flags[@]}")"
  JOULIX_WIN_HIDAPI="$dir/hidapi.dll"
  if [ -f "$JOULIX_WIN_HIDAPI" ]; then
    joulix_win_say "hidapi $version for Windows: cached in $dir"
    return 0
  fi
  local source
  source="$(joulix_win_fetch_source hidapi "$version" | tail -n 1)"
  mkdir -p "$dir.partial"
  joulix_win_timed "compiling hidapi.dll from Debian's hidapi $version" \
    $JOULIX_MINGW-gcc-posix "${flags[@]}" -I"$source/hidapi" -I"$source/windows" "$source/windows/hid.c" \
    -o "$dir.partial/hidapi.dll"
  cp "$source/LICENSE-bsd.txt" "$dir.partial/LICENSE-hidapi.txt" 2>/dev/null || cp "$source/LICENSE.txt" "$dir.partial/LICENSE-hidapi.txt"
  rm -rf "$dir"
  mv "$dir.partial" "$dir"
}

# QCoro's headers from Debian's qcoro-qt6-dev; sets JOULIX_WIN_QCORO_INCLUDE.
joulix_win_qcoro() {
  local version
  version="$(dpkg-query -W -f='${Version}' qcoro-qt6-dev 2>/dev/null)"
  [ -n "$version" ] && [ -d /usr/include/qcoro6 ] || { echo "windows: qcoro-qt6-dev is not installed" >&2; return 1; }
  local dir="$JOULIX_WINDOWS_CACHE/qcoro-$version"
  JOULIX_WIN_QCORO_INCLUDE="$dir/include/qcoro6"
  if [ ! -d "$JOULIX_WIN_QCORO_INCLUDE" ]; then
    mkdir -p "$dir/include"
    cp -r /usr/include/qcoro6 "$dir/include/"
  fi
}

# libzip's configure line for Windows: a static library that needs nothing but
# zlib (no bzip2, lzma or zstd, no encryption), without its tools and tests.
JOULIX_LIBZIP_CONFIGURE=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
)
JOULIX_ZLIB_FLAGS=(-O2)

# Static libzip with its static zlib from Debian's libzip and zlib sources, of
# the versions this machine's own libzip-dev and zlib1g were built from (as
# the Linux build uses them); sets JOULIX_WIN_LIBZIP to their folder
# (include/, lib/libzip.a, lib/libz.a, the licences).
joulix_win_libzip() {
  local libzip_version zlib_version
  libzip_version="$(dpkg-query -W -f='${source:Version}' libzip-dev 2>/dev/null)"
  zlib_version="$(dpkg-query -W -f='${source:Version}' zlib1g 2>/dev/null)"
  [ -n "$libzip_version" ] && [ -n "$zlib_version" ] ||
    { echo "windows: libzip-dev or zlib1g is not installed" >&2; return 1; }
  local key
  key="$(joulix_win_hash "${JOULIX_LIBZIP_CONFIGURE[@]}" "${JOULIX_ZLIB_FLAGS[@]}")"
  JOULIX_WIN_LIBZIP="$JOULIX_WINDOWS_CACHE/libzip-${libzip_version#*:}-zlib-${zlib_version#*:}-$key"
  if [ -f "$JOULIX_WIN_LIBZIP/.complete" ]; then
    joulix_win_say "libzip $libzip_version for Windows: cached in $JOULIX_WIN_LIBZIP"
    return 0
  fi
  joulix_win_apt_update
  local zlib_source libzip_source
  zlib_source="$(joulix_win_fetch_source zlib "$zlib_version" | tail -n 1)"
  libzip_source="$(joulix_win_fetch_source libzip "$libzip_version" | tail -n 1)"
  [ -d "$zlib_source" ] && [ -d "$libzip_source" ] ||
    { echo "windows: Debian's zlib $zlib_version or libzip $libzip_version source could not be fetched" >&2; return 1; }
  local build="$JOULIX_WINDOWS_CACHE/libzip-build" staging="$JOULIX_WIN_LIBZIP.partial"
  rm -rf "$build" "$staging"
  mkdir -p "$build/zlib" "$staging/include" "$staging/lib"
  joulix_win_timed "compiling zlib from Debian's zlib $zlib_version" \
    joulix_win_zlib_build "$zlib_source" "$build/zlib" "$staging"
  joulix_win_timed "building libzip from Debian's libzip $libzip_version" \
    joulix_win_libzip_build "$libzip_source" "$build/libzip" "$staging"
  cp "$libzip_source/LICENSE" "$staging/LICENSE-libzip.txt"
  cp "$zlib_source/LICENSE" "$staging/LICENSE-zlib.txt" 2>/dev/null ||
    sed -n '/^Copyright notice:/,$p' "$zlib_source/README" >"$staging/LICENSE-zlib.txt"
  rm -rf "$build"
  echo "built from Debian's libzip $libzip_version and zlib $zlib_version" >"$staging/.complete"
  mv "$staging" "$JOULIX_WIN_LIBZIP"
}

# zlib's library is the C files at the top of its source: compiled into
# $3/lib/libz.a, its two headers into $3/include.
joulix_win_zlib_build() {
  local source="$1" build="$2" prefix="$3"
  (
    cd "$build" &&
      $JOULIX_MINGW-gcc-posix "${JOULIX_ZLIB_FLAGS[@]}" -c "$source"/*.c &&
      $JOULIX_MINGW-ar rcs "$prefix/lib/libz.a" ./*.o
  ) || return 1
  cp "$source/zlib.h" "$source/zconf.h" "$prefix/include/"
}

# libzip's CMake build against that zlib, installed into $3.
joulix_win_libzip_build() {
  local source="$1" build="$2" prefix="$3"
  {
    cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$(joulix_win_toolchain_file)" \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
      "${JOULIX_LIBZIP_CONFIGURE[@]}" &&
      cmake --build "$build" --parallel "$(nproc)" &&
      cmake --install "$build"
  } >"$build.log" 2>&1 || {
    tail -n 40 "$build.log" >&2
    return 1
  }
  # The Joulix build takes the library files themselves; libzip's pkg-config
  # and CMake files would name the staging folder.
  rm -rf "$prefix/lib/pkgconfig" "$prefix/lib/cmake"
}

# SQLite's compile options for Windows: serialized threading, WAL databases
# synced at checkpoints only, no loading of extensions at run time.
JOULIX_SQLITE_FLAGS=(-O2 -DSQLITE_THREADSAFE=1 -DSQLITE_DEFAULT_WAL_SYNCHRONOUS=1 -DSQLITE_OMIT_LOAD_EXTENSION)

# Static SQLite from Debian's sqlite3 source, of the version this machine's
# libsqlite3-dev was built from (as the Linux build uses it); sets
# JOULIX_WIN_SQLITE to its folder (include/sqlite3.h, include/sqlite3ext.h,
# lib/libsqlite3.a, LICENSE-sqlite.txt).
joulix_win_sqlite() {
  local version
  version="$(dpkg-query -W -f='${source:Version}' libsqlite3-dev 2>/dev/null)"
  [ -n "$version" ] || { echo "windows: libsqlite3-dev is not installed" >&2; return 1; }
  JOULIX_WIN_SQLITE="$JOULIX_WINDOWS_CACHE/sqlite-${version#*:}-$(joulix_win_hash "${JOULIX_SQLITE_FLAGS[@]}")"
  if [ -f "$JOULIX_WIN_SQLITE/.complete" ]; then
    joulix_win_say "SQLite $version for Windows: cached in $JOULIX_WIN_SQLITE"
    return 0
  fi
  # Without tclsh SQLite's configure quietly gives up the amalgamation.
  command -v tclsh >/dev/null ||
    { echo "windows: tclsh (Debian's tcl) is not installed; SQLite's sqlite3.c cannot be made" >&2; return 1; }
  joulix_win_apt_update || return 1
  local source
  source="$(joulix_win_fetch_source sqlite3 "$version" | tail -n 1)"
  [ -n "$source" ] && [ -f "$source/tool/mksqlite3c.tcl" ] ||
    { echo "windows: Debian's sqlite3 $version source could not be fetched" >&2; return 1; }
  local build="$JOULIX_WINDOWS_CACHE/sqlite-build" staging="$JOULIX_WIN_SQLITE.partial"
  rm -rf "$build" "$build.log" "$staging"
  mkdir -p "$build" "$staging/include" "$staging/lib"
  joulix_win_timed "making sqlite3.c from Debian's sqlite3 $version" \
    joulix_win_sqlite_amalgamation "$source" "$build"
  [ -s "$build/sqlite3.c" ] && [ -s "$build/sqlite3.h" ] && [ -s "$build/sqlite3ext.h" ] ||
    { echo "windows: SQLite's sqlite3.c was not made (see $build.log)" >&2; return 1; }
  joulix_win_timed "compiling SQLite $version for Windows" \
    joulix_win_sqlite_build "$build" "$staging"
  [ -s "$staging/lib/libsqlite3.a" ] && [ -s "$staging/include/sqlite3.h" ] ||
    { echo "windows: SQLite's libsqlite3.a for Windows was not built" >&2; return 1; }
  joulix_win_sqlite_license "$source" "$version" >"$staging/LICENSE-sqlite.txt" ||
    { echo "windows: Debian's sqlite3 $version source has no LICENSE.md" >&2; return 1; }
  rm -rf "$build" "$build.log"
  echo "built from Debian's sqlite3 $version" >"$staging/.complete"
  rm -rf "$JOULIX_WIN_SQLITE"
  mv "$staging" "$JOULIX_WIN_SQLITE"
}

# SQLite's amalgamation (sqlite3.c with its sqlite3.h and sqlite3ext.h) made
# in $2 by the configure and make of the source in $1, as Debian patched it,
# with the build machine's compiler and tclsh; the source folder stays as it
# is.
joulix_win_sqlite_amalgamation() {
  local source="$1" build="$2"
  (
    cd "$build" &&
      "$source/configure" --disable-tcl --disable-readline &&
      make -j"$(nproc)" sqlite3.c
  ) >"$build.log" 2>&1 || {
    tail -n 40 "$build.log" >&2
    return 1
  }
}

# sqlite3.c of $1 compiled into $2/lib/libsqlite3.a, its headers into
# $2/include.
joulix_win_sqlite_build() {
  local build="$1" prefix="$2"
  (
    cd "$build" &&
      $JOULIX_MINGW-gcc-posix "${JOULIX_SQLITE_FLAGS[@]}" -c sqlite3.c -o sqlite3.o &&
      $JOULIX_MINGW-ar rcs "$prefix/lib/libsqlite3.a" sqlite3.o
  ) || return 1
  cp "$build/sqlite3.h" "$build/sqlite3ext.h" "$prefix/include/"
}

# SQLite's notice: the source's own public-domain dedication.
joulix_win_sqlite_license() {
  local source="$1" version="$2"
  [ -s "$source/LICENSE.md" ] || return 1
  echo "SQLite, built into the programs from Debian's sqlite3 $version source, is in the public domain:"
  echo
  cat "$source/LICENSE.md"
}

# libcurl's configure line for Windows: a DLL that speaks HTTP and HTTPS and
# nothing else, TLS through Schannel with Windows' own certificate store (no
# CA file of this machine's baked in), no OpenSSL, compression, IDN, public
# suffix list, SSH, LDAP or HTTP/2, without the curl tool, its manual and
# tests.
JOULIX_CURL_CONFIGURE=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DCURL_USE_LIBPSL=OFF
  -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DUSE_NGHTTP2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF
  -DENABLE_UNIX_SOCKETS=OFF
)

# libcurl.dll from Debian's curl source, of the version apt fetches (the
# newest with its security fixes); sets JOULIX_WIN_CURL to its folder
# (include/curl/, lib/libcurl.dll.a, bin/libcurl.dll, LICENSE-curl.txt).
joulix_win_curl() {
  joulix_win_apt_update || return 1
  local version
  version="$(joulix_win_source_version curl)"
  [ -n "$version" ] || { echo "windows: Debian's curl source was not found" >&2; return 1; }
  JOULIX_WIN_CURL="$JOULIX_WINDOWS_CACHE/curl-${version#*:}-$(joulix_win_hash "${JOULIX_CURL_CONFIGURE[@]}")"
  if [ -f "$JOULIX_WIN_CURL/.complete" ]; then
    joulix_win_say "libcurl $version for Windows: cached in $JOULIX_WIN_CURL"
    return 0
  fi
  local source
  source="$(joulix_win_fetch_source curl "$version" | tail -n 1)"
  [ -n "$source" ] && [ -f "$source/CMakeLists.txt" ] ||
    { echo "windows: Debian's curl $version source could not be fetched" >&2; return 1; }
  local build="$JOULIX_WINDOWS_CACHE/curl-build" staging="$JOULIX_WIN_CURL.partial"
  rm -rf "$build" "$build.log" "$staging"
  joulix_win_timed "building libcurl from Debian's curl $version" \
    joulix_win_curl_build "$source" "$build" "$staging"
  [ -s "$staging/bin/libcurl.dll" ] && [ -s "$staging/lib/libcurl.dll.a" ] && [ -s "$staging/include/curl/curl.h" ] ||
    { echo "windows: libcurl.dll was not built (see $build.log)" >&2; return 1; }
  cp "$source/COPYING" "$staging/LICENSE-curl.txt"
  rm -rf "$build" "$build.log"
  echo "built from Debian's curl $version" >"$staging/.complete"
  rm -rf "$JOULIX_WIN_CURL"
  mv "$staging" "$JOULIX_WIN_CURL"
}

# curl's CMake build for Windows, installed into $3.
joulix_win_curl_build() {
  local source="$1" build="$2" prefix="$3"
  {
    cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$(joulix_win_toolchain_file)" \
      -DCMAKE_INSTALL_PREFIX="$prefix" "${JOULIX_CURL_CONFIGURE[@]}" &&
      cmake --build "$build" --parallel "$(nproc)" &&
      cmake --install "$build"
  } >"$build.log" 2>&1 || {
    tail -n 40 "$build.log" >&2
    return 1
  }
  # The Joulix build takes the files themselves; curl-config, pkg-config and
  # CMake files would name the staging folder.
  rm -rf "$prefix/lib/pkgconfig" "$prefix/lib/cmake" "$prefix/bin/curl-config"
}
