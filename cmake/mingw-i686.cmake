# The 32-bit Windows build (deliverable Corvane.dll) with mingw-w64. SSE2
# arithmetic keeps float and double results identical to the 64-bit build
# (the x87 unit would round through 80 bits).
set(CORVANE_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
string(APPEND CMAKE_C_FLAGS_INIT " -msse2 -mfpmath=sse")
string(APPEND CMAKE_CXX_FLAGS_INIT " -msse2 -mfpmath=sse")
# A host may call in with the stack aligned to 4 bytes only, as the 32-bit
# Windows convention allows: functions that keep SSE values on the stack
# align it themselves.
string(APPEND CMAKE_C_FLAGS_INIT " -mstackrealign")
string(APPEND CMAKE_CXX_FLAGS_INIT " -mstackrealign")
# Its programs run under Wine's 32-bit loader (make check-windows runs them on
# machines whose kernel cannot start 32-bit programs itself through
# tests/windows/with-i386-programs); without that loader only the module is
# built and checked.
if(EXISTS /usr/lib/wine/wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run --32)
endif()
