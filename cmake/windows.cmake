# The Windows programs (cross-built with cmake/toolchain-mingw-*.cmake): QuapPly.exe on the
# native back ends and the unit tests on the desktop model. Only the libraries MinGW has: zlib
# for PNG pictures, nlohmann-json (header only); no SDL2 and no quap tool.

# The player. It links the native desktop and sound back ends once they have sources; until then
# the desktop model (headless) stands in, so the program always builds.
add_executable(QuapPly WIN32 player/main.cpp player/QuapPly.rc)
target_link_libraries(QuapPly PRIVATE quap_player quap_headless quap_win32_sound)
if(NOT win32_desktop_kind STREQUAL "INTERFACE_LIBRARY")
  set_target_properties(QuapPly PROPERTIES QUAP_DESKTOP quap_win32_desktop)
endif()
install(TARGETS QuapPly RUNTIME DESTINATION bin)

# GoogleTest from Debian's sources, built with this compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The unit tests: every test of tests/ but those of the quap tool and of the encoder's picture,
# sound and video inputs (libpng, libsndfile, giflib and FFmpeg are not built for Windows).
enable_testing()
file(GLOB QUAP_TEST_SOURCES CONFIGURE_DEPENDS tests/*.cpp)
list(FILTER QUAP_TEST_SOURCES EXCLUDE REGEX "/tests/(tool_|encode_|demo_movie_test)[^/]*\\.cpp$")
# The Windows sound back end's tests join them (on the real waveOut and DirectSound; they skip
# without a sound device).
add_executable(quap_tests ${QUAP_TEST_SOURCES} fuzz/harness.cpp tests/win32/win32_sound_test.cpp)
target_link_libraries(quap_tests PRIVATE quapenc quap_player quap_display quap_movie quap_headless
  quap_win32_sound GTest::gtest GTest::gtest_main)
target_compile_definitions(quap_tests PRIVATE QUAP_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
# One process for the whole set (a Wine start costs about as much as many tests);
# scripts/wine-tests splits it into shards.
add_test(NAME quap_tests COMMAND quap_tests --gtest_brief=1)

# The native desktop's tests: real windows, so they need a display (scripts/wine-tests runs them
# on a virtual X server); with them the program's icon, from the player's own resource file.
# QuapPly.exe itself runs as a process of its own in them, beside this program.
add_executable(quap_win32_desktop_tests tests/win32/native_desktop_test.cpp tests/win32/program_icon_test.cpp
  tests/win32/player_process_test.cpp player/QuapPly.rc)
set_target_properties(quap_win32_desktop_tests PROPERTIES QUAP_DESKTOP quap_win32_desktop)
target_link_libraries(quap_win32_desktop_tests PRIVATE quap_win32_desktop quapenc quap_platform GTest::gtest
  GTest::gtest_main)
add_dependencies(quap_win32_desktop_tests QuapPly)
add_test(NAME quap_win32_desktop_tests COMMAND quap_win32_desktop_tests --gtest_brief=1)
