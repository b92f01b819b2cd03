# Cross-compiles the Windows .exe with Debian's mingw-w64 (posix threads) and
# runs its test binaries under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Windows programs are run through build/<preset>/wine-run, which puts Wine
# into a prefix inside the build tree (never the user's own ~/.wine), keeps
# Wine's debug chatter out of test output and stops Wine from offering to
# install Mono or Gecko. scripts/test starts and stops that prefix's
# wineserver around a whole test run; without it, Wine starts one itself.
find_program(QS_WINE NAMES wine)
get_property(QS_IN_TRY_COMPILE GLOBAL PROPERTY IN_TRY_COMPILE)
if(QS_WINE AND NOT QS_IN_TRY_COMPILE)
  set(QS_WINE_RUN "${CMAKE_BINARY_DIR}/wine-run")
  file(WRITE "${QS_WINE_RUN}" "#!/bin/sh
# Runs a Windows program under Wine in this build tree's own prefix.
WINEPREFIX='${CMAKE_BINARY_DIR}/wineprefix'
WINEDEBUG=-all
WINEDLLOVERRIDES='mscoree,mshtml='
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
exec '${QS_WINE}' \"$@\"
")
  file(CHMOD "${QS_WINE_RUN}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${QS_WINE_RUN}")
endif()
