# The shipped .exe is copied alone into a server's folder: it may import
# only DLLs that every Windows has. Run as
#   cmake -DOBJDUMP=<objdump> -DEXE=<program.exe> -P check_imports.cmake
# and fails, naming them, when it imports anything else (libstdc++,
# libgcc, libwinpthread, ...).
cmake_minimum_required(VERSION 3.25)

if(NOT OBJDUMP OR NOT EXE)
  message(FATAL_ERROR "usage: cmake -DOBJDUMP=<objdump> -DEXE=<program.exe> -P check_imports.cmake")
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${EXE}"
  OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed (${rc}): ${errors}")
endif()

string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "no imported DLLs found in ${EXE}; is it a Windows program?")
endif()

# DLLs of Windows itself, in lower case.
set(system_dlls advapi32.dll bcrypt.dll dnsapi.dll kernel32.dll msvcrt.dll ntdll.dll ole32.dll shell32.dll
  ucrtbase.dll user32.dll ws2_32.dll)

set(foreign "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  message(STATUS "imports ${dll}")
  if(NOT lower IN_LIST system_dlls AND NOT lower MATCHES "^api-ms-win-")
    list(APPEND foreign "${dll}")
  endif()
endforeach()

if(foreign)
  list(JOIN foreign ", " foreign)
  message(FATAL_ERROR "${EXE} imports DLLs that are not part of Windows: ${foreign}")
endif()
