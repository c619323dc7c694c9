# SPDX-License-Identifier: MIT
# Release builds get the hardening a Debian package build gets from
# dpkg-buildflags (with hardening=+all): fortified libc calls, strong stack
# protector, format-string checks, position-independent executables, read-only
# relocations and immediate binding. Flags a distribution passes in
# CFLAGS/CXXFLAGS/LDFLAGS come on top of these.
include(CheckPIESupported)

if(JOULIX_HARDENING AND UNIX AND NOT APPLE AND NOT JOULIX_SANITIZE)
  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)

  set(_joulix_release "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  # -U first: some compilers define their own _FORTIFY_SOURCE level.
  add_compile_options(
    "$<${_joulix_release}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
    "$<${_joulix_release}:-fstack-protector-strong>"
    "$<${_joulix_release}:-Wformat;-Werror=format-security>")
  add_link_options("$<${_joulix_release}:LINKER:-z,relro;LINKER:-z,now>")
  unset(_joulix_release)
endif()
