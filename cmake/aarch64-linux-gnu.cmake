# Cross-building for arm64 (a Raspberry Pi or another 64-bit ARM board) on an amd64 Debian 12
# machine: the cross compiler from crossbuild-essential-arm64, the arm64 libraries installed
# beside this machine's own (multiarch, scripts/install-deps arm64), Qt's host tools (moc, rcc)
# from this machine's Qt. Programs built here run under qemu-user.
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiarch has no sysroot: the arm64 libraries live in /usr/lib/aarch64-linux-gnu, found
# through CMAKE_LIBRARY_ARCHITECTURE; programs are looked for on this machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# pkg-config reads the arm64 .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Qt's code generators run here: they come from this machine's Qt.
set(QT_HOST_PATH /usr CACHE PATH "Qt for the build machine, whose tools run during the build")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake
    CACHE PATH "CMake packages of the build machine's Qt")

# The Debian architecture of the package and the emulator that runs the programs built here,
# without binfmt_misc (which a container may lack): ctest runs the tests through it.
set(OSTREL_DEB_ARCH arm64)
find_program(OSTREL_QEMU NAMES qemu-aarch64-static qemu-aarch64)
if(OSTREL_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OSTREL_QEMU})
endif()
