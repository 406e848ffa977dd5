# The 32-bit x86 build of the core (engine, plug-in, profiles and their
# tests) on an x86-64 Debian machine with g++-multilib:
#   cmake -S . -B build-m32 -DCMAKE_TOOLCHAIN_FILE=cmake/m32-toolchain.cmake -DCORVANE_CORE_ONLY=ON
# SSE2 arithmetic keeps float and double results identical to the 64-bit build
# (the x87 unit would round through 80 bits).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Where the kernel cannot start 32-bit programs, the tests and build-time
# tools run under the user-mode emulator. A binfmt_misc handler that hands
# them to qemu-i386 (check-windows sets one up for its run) does not count:
# it may be gone when the tests run.
execute_process(COMMAND /lib/ld-linux.so.2 --version
  RESULT_VARIABLE corvane_native32 OUTPUT_QUIET ERROR_QUIET)
file(GLOB corvane_binfmt_handlers /proc/sys/fs/binfmt_misc/*)
foreach(handler IN LISTS corvane_binfmt_handlers)
  if(NOT IS_DIRECTORY ${handler} AND NOT handler MATCHES "/(register|status)$")
    file(READ ${handler} corvane_binfmt_entry)
    if(corvane_binfmt_entry MATCHES "^enabled" AND corvane_binfmt_entry MATCHES "interpreter [^\n]*qemu-i386")
      set(corvane_native32 1)
    endif()
  endif()
endforeach()
if(NOT corvane_native32 EQUAL 0)
  find_program(CORVANE_QEMU_I386 qemu-i386)
  if(CORVANE_QEMU_I386)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVANE_QEMU_I386})
  endif()
endif()
