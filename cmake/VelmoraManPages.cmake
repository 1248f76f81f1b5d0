# The manual pages velmora(1) and qorsim-vcard(1), made by help2man from the built programs'
# --help at every build, so that they say what the programs say. packaging/man/ adds the
# sections that --help leaves out. SOURCE_DATE_EPOCH, when set, dates them. Sanitized builds
# make none by default: their programs need the sanitizers' environment to run.
find_program(VELMORA_HELP2MAN help2man)
if(VELMORA_HELP2MAN AND NOT VELMORA_ANY_SANITIZER)
  set(velmora_man_pages_default ON)
else()
  set(velmora_man_pages_default OFF)
endif()
option(VELMORA_MAN_PAGES "Make the manual pages from the programs' --help (help2man)" ${velmora_man_pages_default})
if(NOT VELMORA_MAN_PAGES)
  return()
endif()
if(NOT VELMORA_HELP2MAN)
  message(FATAL_ERROR "VELMORA_MAN_PAGES needs help2man (Debian package help2man); or configure with -DVELMORA_MAN_PAGES=OFF")
endif()

set(velmora_man_dir ${PROJECT_BINARY_DIR}/man)
set(velmora_man_pages)
# velmora_man_page(TARGET PAGE SUMMARY): PAGE.1.gz from TARGET's --help, with PAGE.h2m.
function(velmora_man_page target page summary)
  if(NOT TARGET ${target})
    return()
  endif()
  set(include_file ${PROJECT_SOURCE_DIR}/packaging/man/${page}.h2m)
  set(output ${velmora_man_dir}/${page}.1)
  add_custom_command(OUTPUT ${output}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${velmora_man_dir}
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8
      ${VELMORA_HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION}
      --name=${summary} --include=${include_file} --output=${output} $<TARGET_FILE:${target}>
    COMMAND gzip -9nf ${output}
    DEPENDS ${target} ${include_file}
    COMMENT "Making the manual page ${page}(1)"
    VERBATIM)
  install(FILES ${output}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${VELMORA_TOOLS_COMPONENT})
  set(velmora_man_pages ${velmora_man_pages} ${output}.gz PARENT_SCOPE)
endfunction()

velmora_man_page(velmora_cli velmora "sign sales and fetch signed VAT reports with a QOR security module")
velmora_man_page(qorsim_vcard qorsim-vcard "the emulated QOR module as a virtual card behind pcscd")
add_custom_target(velmora_man_pages ALL DEPENDS ${velmora_man_pages})
