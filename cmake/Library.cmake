# The shared library, and the way a folder becomes part of it.

add_library(quorin_sdk SHARED)
add_library(quorin::sdk ALIAS quorin_sdk)
set_target_properties(quorin_sdk PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} LINKER_LANGUAGE CXX)
target_include_directories(quorin_sdk PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)

if(NOT APPLE)
  # The version script hides the standard library's templates, which ignore -fvisibility, and
  # --exclude-libs a dependency that is linked statically. -Bsymbolic-functions keeps a host's
  # function from replacing ours of the same name, and nodelete keeps the code mapped under the
  # pool's threads when a host unloads the library.
  set(export_map ${PROJECT_SOURCE_DIR}/cmake/exports.map)
  target_link_options(quorin_sdk PRIVATE
    LINKER:--version-script=${export_map} LINKER:--exclude-libs,ALL
    LINKER:-Bsymbolic-functions LINKER:-z,nodelete)
  set_target_properties(quorin_sdk PROPERTIES LINK_DEPENDS ${export_map})
  if(NOT QUORIN_SANITIZE)
    target_link_options(quorin_sdk PRIVATE LINKER:--no-undefined)
  endif()
endif()

# Makes the static library quorin_<name>, which tests of internals link, and puts all of its
# objects into the shared library.
function(quorin_folder name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES")
  add_library(quorin_${name} STATIC ${arg_SOURCES})
  target_include_directories(quorin_${name} PUBLIC
    ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(quorin_${name} PUBLIC ${arg_USES})
  if(QUORIN_FUZZ)
    target_compile_options(quorin_${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  target_sources(quorin_sdk PRIVATE $<TARGET_OBJECTS:quorin_${name}>)
  target_link_libraries(quorin_sdk PRIVATE quorin_${name})
endfunction()
