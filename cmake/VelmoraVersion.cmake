# The version comes from one place, project(velmora VERSION ...): the public header's
# velmora_version.h, the Windows version resources and every target's VELMORA_VERSION_NUMBER
# are made from it.
set(VELMORA_VERSION_NUMBER
  "${PROJECT_VERSION_MAJOR} * 10000 + ${PROJECT_VERSION_MINOR} * 100 + ${PROJECT_VERSION_PATCH}")
math(EXPR VELMORA_VERSION_NUMBER "${VELMORA_VERSION_NUMBER}")

set(VELMORA_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${PROJECT_SOURCE_DIR}/cmake/templates/velmora_version.h.in
  ${VELMORA_GENERATED_INCLUDE_DIR}/velmora_version.h @ONLY)
# velmora.h includes it: every target that sees velmora.h sees it too.
include_directories(${VELMORA_GENERATED_INCLUDE_DIR})
# For what is built beside the library and reports its version as a number (the emulator's
# SW_VERSION): major * 10000 + minor * 100 + patch.
add_compile_definitions(VELMORA_VERSION_NUMBER=${VELMORA_VERSION_NUMBER})
