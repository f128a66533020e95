# Writes OUTPUT defining klv's version: the first seven characters of the
# checked-out revision, or FALLBACK outside a git checkout. The file is only
# replaced when its content changes, so an unchanged revision rebuilds nothing.
execute_process(
  COMMAND git rev-parse HEAD
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE revision
  RESULT_VARIABLE status
  OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET)
if(status EQUAL 0 AND revision MATCHES "^[0-9a-f]+$")
  string(SUBSTRING "${revision}" 0 7 version)
else()
  set(version "${FALLBACK}")
endif()
set(content "// Generated at build time.\nnamespace klv {\nextern const char kVersion[];\nconst char kVersion[] = \"${version}\";\n}  // namespace klv\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" existing)
  if(existing STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
