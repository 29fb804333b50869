# Compiler and linker settings shared by every target of ours: each links
# tw_config, so the libraries that read outside markup are built exactly as
# hardened as the program.

option(TW_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

add_library(tw_config INTERFACE)
target_compile_features(tw_config INTERFACE cxx_std_20)

if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  target_compile_options(tw_config INTERFACE -Wall -Wextra -Wpedantic -fstack-protector-strong)
  target_link_options(tw_config INTERFACE LINKER:-z,relro LINKER:-z,now)
  if(TW_SANITIZE)
    target_compile_options(tw_config INTERFACE
      -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(tw_config INTERFACE -fsanitize=address,undefined)
  else()
    # glibc checks buffer calls only when optimising. Never with the
    # sanitizers: a fortified call bypasses AddressSanitizer's interceptors.
    target_compile_definitions(tw_config INTERFACE
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  endif()
elseif(TW_SANITIZE)
  message(FATAL_ERROR "TW_SANITIZE needs GCC or Clang, not ${CMAKE_CXX_COMPILER_ID}")
endif()

# Product code only (the libraries and the program, not the tests): no
# implicit conversion between bytes and text, each names its encoding; string
# concatenation builds once.
add_library(tw_product INTERFACE)
target_link_libraries(tw_product INTERFACE tw_config)
target_compile_definitions(tw_product INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY QT_USE_QSTRINGBUILDER)

if(TW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TW_FUZZ needs Clang (libFuzzer), not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  # Coverage feedback from the library under test too, not only the targets.
  target_compile_options(tw_config INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Every compiled target must link tw_config (or tw_product, which carries
# it); one that does not stops the configuration instead of building without
# the hardening.
function(tw_require_config dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      get_target_property(libs ${t} LINK_LIBRARIES)
      if(NOT "tw_config" IN_LIST libs AND NOT "tw_product" IN_LIST libs)
        message(FATAL_ERROR "${t} (${dir}) does not link tw_config")
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(d IN LISTS subdirs)
    tw_require_config("${d}")
  endforeach()
endfunction()
