# Installing on Linux: cmake --install, and the Debian packages that scripts/package-deb.sh
# assembles from the same rules, one install component per package. Build folders keep their
# one bin/ folder; only the installed files are laid out as below (prefix /usr, libdir
# lib/<multiarch>):
#   libvelmora1      <libdir>/libvelmora.so.1.0.0, libvelmora.so.1;
#                    <libdir>/velmora/velmora_pcsc.so (a reader driver, private to the library)
#   libvelmora-dev   <libdir>/libvelmora.so; include/velmora.h, velmora_version.h;
#                    <libdir>/pkgconfig/velmora.pc, <libdir>/cmake/velmora/
#   velmora-tools    bin/velmora, bin/qorsim-vcard; <libdir>/velmora/qorsim.so (the emulator
#                    driver); share/man/man1/; share/bash-completion/completions/velmora
# Each component's documents go to share/doc/velmora, or with VELMORA_PACKAGE_DOC_DIRS to
# share/doc/<component>, as Debian wants them.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELMORA_RUNTIME_COMPONENT libvelmora1)
set(VELMORA_DEVELOPMENT_COMPONENT libvelmora-dev)
set(VELMORA_TOOLS_COMPONENT velmora-tools)
option(VELMORA_PACKAGE_DOC_DIRS "Install each component's documents into share/doc/<component>" OFF)

set(VELMORA_DRIVER_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/velmora)
set(VELMORA_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/velmora)

# Installs documents FILE... [RENAME NAME] with a component's files.
function(velmora_install_docs component)
  if(VELMORA_PACKAGE_DOC_DIRS)
    set(destination ${CMAKE_INSTALL_DATAROOTDIR}/doc/${component})
  else()
    set(destination ${CMAKE_INSTALL_DOCDIR})
  endif()
  install(FILES ${ARGN} DESTINATION ${destination} COMPONENT ${component})
endfunction()

# LOAD_INTERFACE("qorsim") dlopens "qorsim.so" from inside the library, and dlopen searches
# the calling object's RUNPATH: the drivers' folder, wherever the prefix is. Built with it
# too: else CMake would pad the build's RUNPATH with empty entries for the install to
# overwrite, and glibc reads an empty entry as the current folder.
set_target_properties(velmora PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  INSTALL_RPATH "$ORIGIN/velmora"
  BUILD_WITH_INSTALL_RPATH ON)
# The soname's file for programs, the link without a number for building them.
install(TARGETS velmora EXPORT velmoraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT ${VELMORA_RUNTIME_COMPONENT} NAMELINK_COMPONENT ${VELMORA_DEVELOPMENT_COMPONENT}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/velmora.h ${VELMORA_GENERATED_INCLUDE_DIR}/velmora_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT ${VELMORA_DEVELOPMENT_COMPONENT})

velmora_install_docs(${VELMORA_RUNTIME_COMPONENT} ${PROJECT_SOURCE_DIR}/README.md)
velmora_install_docs(${VELMORA_DEVELOPMENT_COMPONENT} ${PROJECT_SOURCE_DIR}/docs/records.md)

if(TARGET velmora_pcsc)
  install(TARGETS velmora_pcsc LIBRARY DESTINATION ${VELMORA_DRIVER_INSTALL_DIR}
    COMPONENT ${VELMORA_RUNTIME_COMPONENT})
  velmora_install_docs(${VELMORA_RUNTIME_COMPONENT} ${PROJECT_SOURCE_DIR}/pcsc/README.md RENAME velmora_pcsc.md)
endif()
if(TARGET qorsim)
  install(TARGETS qorsim LIBRARY DESTINATION ${VELMORA_DRIVER_INSTALL_DIR} COMPONENT ${VELMORA_TOOLS_COMPONENT})
  velmora_install_docs(${VELMORA_TOOLS_COMPONENT} ${PROJECT_SOURCE_DIR}/qorsim/README.md RENAME qorsim.md)
endif()

if(TARGET velmora_cli)
  # The program looks beside itself first, then loads the library by its soname: where the
  # libdir is not one the system searches (/usr/local, /opt/...), its RUNPATH leads there.
  if(NOT CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
    file(RELATIVE_PATH velmora_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(velmora_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${velmora_bin_to_lib}"
      BUILD_WITH_INSTALL_RPATH ON)
  endif()
  install(TARGETS velmora_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${VELMORA_TOOLS_COMPONENT})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/velmora
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT ${VELMORA_TOOLS_COMPONENT})
endif()
if(TARGET qorsim_vcard)
  install(TARGETS qorsim_vcard RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${VELMORA_TOOLS_COMPONENT})
endif()
include(${CMAKE_CURRENT_LIST_DIR}/VelmoraManPages.cmake)

# find_package(velmora) gives velmora::velmora; its files find the prefix from where they lie.
install(EXPORT velmoraTargets NAMESPACE velmora:: DESTINATION ${VELMORA_CMAKE_INSTALL_DIR}
  COMPONENT ${VELMORA_DEVELOPMENT_COMPONENT})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/velmoraConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/velmoraConfig.cmake
  INSTALL_DESTINATION ${VELMORA_CMAKE_INSTALL_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/velmoraConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmoraConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/velmoraConfigVersion.cmake
  DESTINATION ${VELMORA_CMAKE_INSTALL_DIR} COMPONENT ${VELMORA_DEVELOPMENT_COMPONENT})

# velmora.pc is written at install time, so that it names the prefix installed to
# (cmake --install --prefix, or /usr in the Debian packages), not the one configured.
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
" COMPONENT ${VELMORA_DEVELOPMENT_COMPONENT})
install(FILES ${velmora_pc_file} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT ${VELMORA_DEVELOPMENT_COMPONENT})
