# Installs the program, the library as the CMake package svga1024 (target
# svga1024::svga1024) and as pkg-config's svga1024, the header, the driver
# file and the examples. Nothing installed names the build or source tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The libraries behind svga1024::svga1024, in link order (each before those
# it uses).
set(SVGA_INSTALLED_LIBRARIES ${SVGA_LIBRARIES})
if(SVGA_WITH_PNG)
  list(INSERT SVGA_INSTALLED_LIBRARIES 1 svga_png)
endif()

add_library(svga1024_library INTERFACE)
set_target_properties(svga1024_library PROPERTIES EXPORT_NAME svga1024)
target_link_libraries(svga1024_library INTERFACE svga_host)
add_library(svga1024::svga1024 ALIAS svga1024_library)

if(TARGET svga1024)
  install(TARGETS svga1024 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS svga1024_library ${SVGA_INSTALLED_LIBRARIES} EXPORT svga1024Targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/svga1024 DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${SVGA_DRIVER_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/svga1024)
install(FILES ${SVGA_EXAMPLE_SCRIPTS} DESTINATION ${CMAKE_INSTALL_DATADIR}/svga1024/examples)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/svga1024/examples
  FILES_MATCHING PATTERN "*/*")

set(SVGA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/svga1024)
install(EXPORT svga1024Targets NAMESPACE svga1024:: DESTINATION ${SVGA_CMAKE_DIR})
configure_package_config_file(cmake/svga1024Config.cmake.in ${CMAKE_BINARY_DIR}/svga1024Config.cmake
  INSTALL_DESTINATION ${SVGA_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/svga1024ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/svga1024Config.cmake ${CMAKE_BINARY_DIR}/svga1024ConfigVersion.cmake
  DESTINATION ${SVGA_CMAKE_DIR})

# pkg-config: the archives in link order, libpng when PNG output is in.
set(SVGA_PC_LIBS "")
foreach(lib ${SVGA_INSTALLED_LIBRARIES})
  string(APPEND SVGA_PC_LIBS " -l${lib}")
endforeach()
string(STRIP "${SVGA_PC_LIBS}" SVGA_PC_LIBS)
set(SVGA_PC_REQUIRES "")
if(SVGA_WITH_PNG)
  set(SVGA_PC_REQUIRES "libpng")
endif()
configure_file(cmake/svga1024.pc.in ${CMAKE_BINARY_DIR}/svga1024.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/svga1024.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
