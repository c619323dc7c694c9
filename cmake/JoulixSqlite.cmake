# SPDX-License-Identifier: MIT
# joulix_sqlite stands for SQLite's C library (sqlite3.h, libsqlite3): the
# system's, found with pkg-config, or (JOULIX_SQLITE_PREFIX, the Windows
# build) a static libsqlite3 in one folder (include/sqlite3.h,
# lib/libsqlite3.a), as scripts/windows-deps.sh builds it. Included by the
# CMakeLists.txt of each library that uses it; the target is made once.
if(NOT TARGET joulix_sqlite)
  add_library(joulix_sqlite INTERFACE)
  if(JOULIX_SQLITE_PREFIX)
    if(NOT EXISTS "${JOULIX_SQLITE_PREFIX}/include/sqlite3.h" OR NOT EXISTS "${JOULIX_SQLITE_PREFIX}/lib/libsqlite3.a")
      message(FATAL_ERROR "JOULIX_SQLITE_PREFIX (${JOULIX_SQLITE_PREFIX}) has no include/sqlite3.h and lib/libsqlite3.a")
    endif()
    target_include_directories(joulix_sqlite SYSTEM INTERFACE ${JOULIX_SQLITE_PREFIX}/include)
    target_link_libraries(joulix_sqlite INTERFACE ${JOULIX_SQLITE_PREFIX}/lib/libsqlite3.a)
  else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
    target_link_libraries(joulix_sqlite INTERFACE PkgConfig::SQLITE3)
  endif()
endif()
