# The exports and the result codes come from one table, interface/velmora_interface.json. From
# it the configure step makes, in ${VELMORA_INTERFACE_DIR}:
#   velmora.def          the i686 module definition: NAME=NAME@BYTES @ORDINAL (a wrong argument
#                        list in the code fails the link)
#   velmora-x64.def      the same without the stdcall decoration, for x86-64
#   velmora.map          the Linux version script: exactly the exports global
#   velmora_interface.h  the table for C++: velmora_interface::kExports, kResultCodes and the
#                        list macro VELMORA_FOR_EACH_EXPORT(X)
#   velmora_interface_check.cpp  compile-time checks of velmora.h against the table: each
#                        prototype's argument types and each result code's value
# and sets VELMORA_EXPORT_NAMES (sorted) and VELMORA_EXPORT_COUNT.
set(VELMORA_INTERFACE_TABLE ${PROJECT_SOURCE_DIR}/interface/velmora_interface.json)
set(VELMORA_INTERFACE_DIR ${PROJECT_BINARY_DIR}/interface)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELMORA_INTERFACE_TABLE})
file(READ ${VELMORA_INTERFACE_TABLE} velmora_table)

function(velmora_table_fail message)
  message(FATAL_ERROR "interface/velmora_interface.json: ${message}")
endfunction()

# Writes only when the content changes, so that an unchanged table rebuilds nothing.
function(velmora_write_generated path content)
  file(WRITE ${path}.new "${content}")
  configure_file(${path}.new ${path} COPYONLY)
  file(REMOVE ${path}.new)
endfunction()

# A C string literal of text.
function(velmora_c_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

set(velmora_generated_note "Made by the build from interface/velmora_interface.json: edit the table, not this file.")
set(velmora_kind_text "const char*")
set(velmora_kind_output "char*")
set(velmora_kind_value "int32_t")
set(velmora_kind_capacity "uint32_t")

string(JSON export_count LENGTH "${velmora_table}" exports)
set(def_i686 "; ${velmora_generated_note}\nLIBRARY VELMORA.dll\nEXPORTS\n")
set(def_x64 "${def_i686}")
set(map_names "")
set(export_rows "")
set(export_macro "")
set(prototype_checks "")
set(names "")
math(EXPR last "${export_count} - 1")
foreach(index RANGE ${last})
  string(JSON ordinal GET "${velmora_table}" exports ${index} ordinal)
  string(JSON name GET "${velmora_table}" exports ${index} name)
  string(JSON argument_count LENGTH "${velmora_table}" exports ${index} arguments)
  math(EXPR expected_ordinal "${index} + 1")
  if(NOT ordinal EQUAL expected_ordinal)
    velmora_table_fail("${name} has ordinal ${ordinal}; the exports take 1, 2, 3 ... in their order")
  endif()
  if(NOT name MATCHES "^[A-Z][A-Z0-9_]*$" OR name IN_LIST names)
    velmora_table_fail("export name \"${name}\" is not an upper-case name of its own")
  endif()
  list(APPEND names ${name})
  set(types "")
  if(argument_count GREATER 0)
    math(EXPR last_argument "${argument_count} - 1")
    foreach(argument RANGE ${last_argument})
      string(JSON kind GET "${velmora_table}" exports ${index} arguments ${argument})
      if(NOT DEFINED velmora_kind_${kind})
        velmora_table_fail("${name}: argument kind \"${kind}\" is none of text, output, value, capacity")
      endif()
      list(APPEND types "${velmora_kind_${kind}}")
    endforeach()
  else()
    set(types "void")
  endif()
  list(JOIN types ", " types)
  # Every argument takes 4 bytes of a 32-bit stdcall call.
  math(EXPR bytes "${argument_count} * 4")
  string(APPEND def_i686 "    ${name}=${name}@${bytes} @${ordinal}\n")
  string(APPEND def_x64 "    ${name} @${ordinal}\n")
  string(APPEND map_names "    ${name};\n")
  string(APPEND export_rows "    {${ordinal}, \"${name}\", ${argument_count}, ${bytes}, \"${name}@${bytes}\"},\n")
  string(APPEND export_macro " \\\n    X(${name})")
  string(APPEND prototype_checks
    "static_assert(std::is_same_v<decltype(&::${name}), int32_t(VELMORA_CALL*)(${types})>,\n"
    "              \"${name} in velmora.h takes other arguments than the table gives\");\n")
endforeach()

string(JSON code_count LENGTH "${velmora_table}" result_codes)
set(code_rows "")
set(code_checks "")
set(values "")
set(code_names "")
math(EXPR last "${code_count} - 1")
foreach(index RANGE ${last})
  string(JSON value GET "${velmora_table}" result_codes ${index} value)
  string(JSON name GET "${velmora_table}" result_codes ${index} name)
  string(JSON library GET "${velmora_table}" result_codes ${index} library)
  string(JSON meaning GET "${velmora_table}" result_codes ${index} meaning)
  if(value IN_LIST values OR name IN_LIST code_names OR NOT name MATCHES "^[A-Z][A-Z0-9_]*$")
    velmora_table_fail("result code ${value} ${name} is not a code and name of its own")
  endif()
  list(APPEND values ${value})
  list(APPEND code_names ${name})
  velmora_c_string(meaning_literal "${meaning}")
  if(library)
    set(library_literal true)
    if(NOT name MATCHES "^RC_")
      velmora_table_fail("the library's code ${value} is named ${name}; its codes are named RC_...")
    endif()
    string(APPEND code_checks "static_assert(${name} == ${value}, \"${name} in velmora.h is not ${value} as in the table\");\n")
  else()
    set(library_literal false)
  endif()
  string(APPEND code_rows "    {${value}, \"${name}\", ${library_literal}, ${meaning_literal}},\n")
endforeach()

velmora_write_generated(${VELMORA_INTERFACE_DIR}/velmora.def "${def_i686}")
velmora_write_generated(${VELMORA_INTERFACE_DIR}/velmora-x64.def "${def_x64}")
velmora_write_generated(${VELMORA_INTERFACE_DIR}/velmora.map
  "/* ${velmora_generated_note} */\n{\n  global:\n${map_names}  local: *;\n};\n")
velmora_write_generated(${VELMORA_INTERFACE_DIR}/velmora_interface.h "// ${velmora_generated_note}
#pragma once

#include <cstdint>

namespace velmora_interface {

struct Export {
    int ordinal;
    const char* name;
    int argumentCount;
    int argumentBytes;          // on the stack of a 32-bit stdcall call
    const char* decoratedName;  // NAME@BYTES, as a 32-bit stdcall caller links it
};

inline constexpr Export kExports[] = {
${export_rows}};

struct ResultCode {
    int32_t value;
    const char* name;
    bool library;  // false: a reader driver's result the library reacts to
    const char* meaning;
};

inline constexpr ResultCode kResultCodes[] = {
${code_rows}};

}  // namespace velmora_interface

// X(NAME) for every export, in the order of their ordinals.
#define VELMORA_FOR_EACH_EXPORT(X)${export_macro}
")
velmora_write_generated(${VELMORA_INTERFACE_DIR}/velmora_interface_check.cpp "// ${velmora_generated_note}
// velmora.h, written by hand for people to read, against the table: a difference does not build.
#include <cstdint>
#include <type_traits>

#include \"velmora.h\"

${prototype_checks}
${code_checks}")

list(SORT names)
set(VELMORA_EXPORT_NAMES ${names})
set(VELMORA_EXPORT_COUNT ${export_count})
