# -DORVIK_SANITIZE=ON builds every target with AddressSanitizer and
# UndefinedBehaviorSanitizer; any finding ends the test that made it. It is
# meant for the unit tests that run outside the server (target unit_tests,
# see the end of the top CMakeLists.txt): the server cannot load a library
# built this way. scripts/test_sanitize.sh builds and runs them.
option(ORVIK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ORVIK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # The instrumented code makes g++ 12 see uninitialized reads in std::variant
  # copies that the normal build does not warn about.
  add_compile_options(-Wno-maybe-uninitialized)
  add_link_options(-fsanitize=address,undefined)
endif()
