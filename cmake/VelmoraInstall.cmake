# Installing on Linux (cmake --install, or the Debian package that CPack makes from the same
# rules). Build folders keep their one bin/ folder; only the installed files are laid out as
# below (prefix /usr, libdir lib/<multiarch>):
#   bin/velmora, bin/qorsim-vcard
#   <libdir>/libvelmora.so.1.0.0, libvelmora.so.1, libvelmora.so
#   <libdir>/velmora/qorsim.so, velmora_pcsc.so    the reader drivers, private to the library
#   <libdir>/pkgconfig/velmora.pc, <libdir>/cmake/velmora/   for building hosts
#   include/velmora.h, velmora_version.h, share/doc/velmora/
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELMORA_DRIVER_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/velmora)
set(VELMORA_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/velmora)

# LOAD_INTERFACE("qorsim") dlopens "qorsim.so" from inside the library, and dlopen searches
# the calling object's RUNPATH: the drivers' folder, wherever the prefix is. Built with it
# too: else CMake would pad the build's RUNPATH with empty entries for the install to
# overwrite, and glibc reads an empty entry as the current folder.
set_target_properties(velmora PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  INSTALL_RPATH "$ORIGIN/velmora"
  BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS velmora EXPORT velmoraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/velmora.h ${VELMORA_GENERATED_INCLUDE_DIR}/velmora_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

foreach(driver IN ITEMS qorsim velmora_pcsc)
  if(TARGET ${driver})
    install(TARGETS ${driver} LIBRARY DESTINATION ${VELMORA_DRIVER_INSTALL_DIR})
  endif()
endforeach()

if(TARGET velmora_cli)
  # The program looks beside itself first, then loads the library by its soname: where the
  # libdir is not one the system searches (/usr/local, /opt/...), its RUNPATH leads there.
  if(NOT CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
    file(RELATIVE_PATH velmora_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(velmora_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${velmora_bin_to_lib}"
      BUILD_WITH_INSTALL_RPATH ON)
  endif()
  install(TARGETS velmora_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET qorsim_vcard)
  install(TARGETS qorsim_vcard RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/records.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(TARGET qorsim)
  install(FILES ${PROJECT_SOURCE_DIR}/qorsim/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME qorsim.md)
endif()

# find_package(velmora) gives velmora::velmora; its files find the prefix from where they lie.
install(EXPORT velmoraTargets NAMESPACE velmora:: DESTINATION ${VELMORA_CMAKE_INSTALL_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/velmoraConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/velmoraConfig.cmake
  INSTALL_DESTINATION ${VELMORA_CMAKE_INSTALL_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/velmoraConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmoraConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/velmoraConfigVersion.cmake
  DESTINATION ${VELMORA_CMAKE_INSTALL_DIR})

# velmora.pc is written at install time, so that it names the prefix installed to
# (cmake --install --prefix, or /usr in the Debian package), not the one configured.
foreach(dir IN ITEMS LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(VELMORA_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(VELMORA_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(velmora_pc_template ${CMAKE_CURRENT_LIST_DIR}/velmora.pc.in)
set(velmora_pc_file ${CMAKE_CURRENT_BINARY_DIR}/velmora.pc)
install(CODE "
  set(VELMORA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(VELMORA_PC_LIBDIR [[${VELMORA_PC_LIBDIR}]])
  set(VELMORA_PC_INCLUDEDIR [[${VELMORA_PC_INCLUDEDIR}]])
  set(PROJECT_VERSION ${PROJECT_VERSION})
  configure_file([[${velmora_pc_template}]] [[${velmora_pc_file}]] @ONLY)
")
install(FILES ${velmora_pc_file} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Debian package: cpack -G DEB in a build folder configured with -DCMAKE_INSTALL_PREFIX=/usr
# (scripts/package.sh does both).
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora maintainers")
set(CPACK_PACKAGE_CONTACT "Velmora maintainers <maintainers@users.noreply.c-seed-716110d4.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sign sales and fetch signed VAT reports with a QOR security module")
set(CPACK_PACKAGE_DESCRIPTION
  "libvelmora lets a point-of-sale program sign each sale and fetch signed VAT reports with
the QOR smart-card security module, through a card-reader driver library it loads by name.
The package holds the library and its header, pkg-config and CMake files, the reader
drivers velmora_pcsc (PC/SC) and qorsim (an emulated module), the velmora command-line
host, and qorsim-vcard (the emulator as a virtual card behind pcscd and vpcd).")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# velmora_pcsc talks to card readers through the PC/SC service; qorsim-vcard plugs into it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS pcscd)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS vsmartcard-vpcd)
include(CPack)
