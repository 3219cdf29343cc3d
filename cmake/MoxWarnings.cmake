# Compiler flags shared by every target of the project.
add_compile_options(-Wall -Wextra)
if(MOX_WERROR)
  add_compile_options(-Werror)
endif()
# GCC 12 at -O3 reports overlapping copies inside std::string's operator+ that cannot happen
# (-Wrestrict false positives in libstdc++'s inlined char_traits::copy); the release build
# would fail on correct string concatenation. Other compilers and versions keep the warning.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()

if(MOX_SANITIZE AND MOX_TSAN)
  message(FATAL_ERROR "MOX_SANITIZE and MOX_TSAN cannot be combined")
endif()
if(MOX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(MOX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
