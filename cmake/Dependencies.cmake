# Third-party libraries, all from Debian 12 packages (see build.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SFML 2.5 COMPONENTS graphics window audio system REQUIRED)
find_package(pugixml REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
find_package(X11 REQUIRED)
find_package(PNG REQUIRED)

pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.3)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# OpenAL Soft, under SFML's audio: asked directly whether a sound device and a source exist.
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
# Regular expressions of scripts: a matcher with work and memory limits (32-bit code units).
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-32)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)

find_path(CONCURRENTQUEUE_INCLUDE_DIR concurrentqueue/concurrentqueue.h REQUIRED)
add_library(orvane_concurrentqueue INTERFACE)
target_include_directories(orvane_concurrentqueue SYSTEM INTERFACE ${CONCURRENTQUEUE_INCLUDE_DIR}/concurrentqueue)
