# Cross build for the unit's 32-bit ARM SoC (armhf) with Debian's
# g++-arm-linux-gnueabihf; the libraries come from Debian multiarch
# (/usr/lib/arm-linux-gnueabihf). Executables run under qemu-arm, so ctest
# and the test discovery work as on the host.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(RX_CROSS_TRIPLE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER ${RX_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${RX_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${RX_CROSS_TRIPLE})
# GCC notes that std::vector iterators pass differently than before GCC 7.1;
# the whole tree is built by the one compiler, so the note says nothing here.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

# Look for programs on the host, for libraries, headers and packages only
# in the armhf parts of the multiarch tree.
set(CMAKE_FIND_ROOT_PATH /usr/${RX_CROSS_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${RX_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The multiarch root is the armhf sysroot: its loader is /lib/ld-linux-armhf.so.3.
set(RX_QEMU_LD_PREFIX "/" CACHE PATH "Library prefix of qemu-arm (the armhf sysroot)")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${RX_QEMU_LD_PREFIX})
