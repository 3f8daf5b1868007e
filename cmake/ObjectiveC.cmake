# Finds what deskglue is built with. If all is there, the target objective_c carries the flags and
# the libraries; if not, there is no such target.

if(APPLE)
  enable_language(OBJC)
  add_library(objective_c INTERFACE)
  target_link_libraries(objective_c INTERFACE
    "-framework Foundation" "-framework ApplicationServices")
  return()
endif()

# Only clang has blocks, whatever compiles the rest. The runtime under GNUstep is gcc's, though,
# and lies in gcc's own folder.
find_program(CMAKE_OBJC_COMPILER clang)
if(CMAKE_OBJC_COMPILER)
  execute_process(COMMAND ${CMAKE_OBJC_COMPILER} -print-file-name=libobjc.so
                  OUTPUT_VARIABLE objc_library OUTPUT_STRIP_TRAILING_WHITESPACE)
  cmake_path(GET objc_library PARENT_PATH gcc_folder)
endif()
find_library(OBJC_LIBRARY objc HINTS ${gcc_folder})
find_path(OBJC_INCLUDE_DIR objc/runtime.h HINTS ${gcc_folder}/include)
find_library(GNUSTEP_LIBRARY gnustep-base)
find_path(GNUSTEP_INCLUDE_DIR Foundation/Foundation.h PATH_SUFFIXES GNUstep)
find_library(BLOCKS_LIBRARY BlocksRuntime)

foreach(needed CMAKE_OBJC_COMPILER OBJC_LIBRARY OBJC_INCLUDE_DIR GNUSTEP_LIBRARY
               GNUSTEP_INCLUDE_DIR BLOCKS_LIBRARY)
  if(NOT ${needed})
    set(lack "needs clang, GNUstep's Foundation and the blocks runtime; ${needed} was not found")
    if(QUORIN_BUILD_TESTS)
      message(FATAL_ERROR "deskglue ${lack}. scripts/setup installs them.")
    endif()
    message(STATUS "Skipping deskglue, which ${lack}")
    return()
  endif()
endforeach()

enable_language(OBJC)
# CMake knows how to name a library of this language only on macOS.
set(CMAKE_SHARED_LIBRARY_SONAME_OBJC_FLAG ${CMAKE_SHARED_LIBRARY_SONAME_C_FLAG})

add_library(objective_c INTERFACE)
# -idirafter, because gcc's folder also holds a stddef.h and the like that must not hide clang's.
set(objc_options -fblocks -fobjc-runtime=gcc -fconstant-string-class=NSConstantString
                 -idirafter${OBJC_INCLUDE_DIR})
target_compile_options(objective_c INTERFACE "$<$<COMPILE_LANGUAGE:OBJC>:${objc_options}>")
target_include_directories(objective_c SYSTEM INTERFACE
  ${GNUSTEP_INCLUDE_DIR} ${PROJECT_SOURCE_DIR}/standin/macos/include)
target_link_libraries(objective_c INTERFACE ${GNUSTEP_LIBRARY} ${OBJC_LIBRARY} ${BLOCKS_LIBRARY})
