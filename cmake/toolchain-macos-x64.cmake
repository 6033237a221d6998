# Cross-build of the macOS x86_64 module with clang and ld64.lld, without a macOS SDK.
# Use with -DTAUTSKIN_MODULE_ONLY=ON: only the module is built.
#
# Without an SDK there are no C headers and no libSystem to link against. The module's
# sources see only clang's own headers (stddef.h, stdint.h) and runtime/crt.h declares the
# few C functions they call; the bundle leaves those undefined and the host process
# resolves them when it loads the module.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_OSX_ARCHITECTURES x86_64)
set(CMAKE_OSX_DEPLOYMENT_TARGET 10.13)
set(CMAKE_OSX_SYSROOT "" CACHE PATH "no SDK: the module uses clang's own headers only")
set(TAUTSKIN_TARGET_MACOS ON)
set(TAUTSKIN_NO_LIBC_HEADERS ON)

find_program(TAUTSKIN_CLANG NAMES clang clang-16 clang-15 clang-14 REQUIRED)
find_program(TAUTSKIN_CLANGXX NAMES clang++ clang++-16 clang++-15 clang++-14 REQUIRED)
find_program(TAUTSKIN_LD64_LLD NAMES ld64.lld ld64.lld-16 ld64.lld-15 ld64.lld-14 REQUIRED)
set(CMAKE_C_COMPILER ${TAUTSKIN_CLANG})
set(CMAKE_CXX_COMPILER ${TAUTSKIN_CLANGXX})
set(CMAKE_C_COMPILER_TARGET x86_64-apple-macos10.13)
set(CMAKE_CXX_COMPILER_TARGET x86_64-apple-macos10.13)

# -nostdlibinc keeps the build machine's /usr/include (glibc) out of a Darwin compile while
# clang's builtin headers stay visible. The stack protector would import ___stack_chk_*.
set(CMAKE_C_FLAGS_INIT "-nostdlibinc -fno-stack-protector")
set(CMAKE_CXX_FLAGS_INIT "-nostdlibinc -nostdinc++ -fno-stack-protector")

# The clang driver passes -platform_version (which ld64.lld requires) only to a linker it
# believes is recent, hence -mlinker-version. The include options above reach the link line
# too, where clang would call them unused.
set(TAUTSKIN_MACOS_LINK_FLAGS "-fuse-ld=lld --ld-path=${TAUTSKIN_LD64_LLD}")
string(APPEND TAUTSKIN_MACOS_LINK_FLAGS " -mlinker-version=609 -Wno-unused-command-line-argument")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${TAUTSKIN_MACOS_LINK_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${TAUTSKIN_MACOS_LINK_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${TAUTSKIN_MACOS_LINK_FLAGS}")

# No libSystem to link a test program against: check the compilers by building a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
