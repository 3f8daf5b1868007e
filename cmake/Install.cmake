# What `cmake --install` gives. The package and the .pc file find the rest from their own place, so
# the prefix may be chosen at install time, and the tree moved afterwards.

include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/quorin_sdk)
set(pkgconfig_dir ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pc_to_include ${pkgconfig_dir} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})

set_target_properties(quorin_sdk PROPERTIES EXPORT_NAME sdk)
set_target_properties(quorin-cli PROPERTIES
  INSTALL_RPATH "$<IF:$<BOOL:${APPLE}>,@loader_path,$ORIGIN>/${bin_to_lib}")

install(TARGETS quorin_sdk EXPORT quorin_sdk INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS quorin-cli)
install(DIRECTORY include/quorin TYPE INCLUDE)
if(APPLE)
  install(TARGETS deskglue FRAMEWORK DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# Every dependency is private to the shared library, so the list of targets is the whole package.
install(EXPORT quorin_sdk NAMESPACE quorin:: FILE quorin_sdkConfig.cmake DESTINATION ${package_dir})
write_basic_package_version_file(quorin_sdkConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quorin_sdkConfigVersion.cmake DESTINATION ${package_dir})

configure_file(cmake/quorin_sdk.pc.in quorin_sdk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quorin_sdk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
