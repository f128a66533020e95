# Writes the version settings of a build from its git checkout:
#  - OUTPUT, defining klv's version: the first seven characters of the
#    checked-out revision, or FALLBACK outside a git checkout;
#  - RELEASE_OUTPUT, a CMake script setting KLV_REVISION, KLV_COMMIT_COUNT,
#    KLV_PACKAGE_VERSION and KLV_SOURCE_EPOCH for the packages, their
#    changelog and the manual pages.
# The package version is PROJECT_VERSION, "+git", the number of commits up to
# HEAD and the revision (0.1.0+git134.c28e41a): every commit on the main line
# adds one, so versions sort in the order of the history. Outside a checkout
# it is PROJECT_VERSION alone. KLV_SOURCE_EPOCH is SOURCE_DATE_EPOCH when set,
# else the commit time of HEAD, else the modification time of the sources'
# top CMakeLists.txt: never the clock, so a commit always gives the same files.
# Each file is only replaced when its content changes, so an unchanged
# revision rebuilds nothing.
function(git_output var)
  execute_process(
    COMMAND git ${ARGN}
    WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE output
    RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(status EQUAL 0)
    set(${var} "${output}" PARENT_SCOPE)
  else()
    set(${var} "" PARENT_SCOPE)
  endif()
endfunction()

function(write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" existing)
    if(existing STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()

git_output(revision rev-parse HEAD)
if(revision MATCHES "^[0-9a-f]+$")
  string(SUBSTRING "${revision}" 0 7 version)
  git_output(count rev-list --count HEAD)
  git_output(epoch log -1 --format=%ct HEAD)
  set(package_version "${PROJECT_VERSION}+git${count}.${version}")
else()
  set(version "${FALLBACK}")
  set(count "")
  set(epoch "")
  set(package_version "${PROJECT_VERSION}")
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
elseif(NOT epoch MATCHES "^[0-9]+$")
  file(TIMESTAMP "${SOURCE_DIR}/CMakeLists.txt" epoch "%s" UTC)
endif()

write_if_changed("${OUTPUT}" "// Generated at build time.\nnamespace klv {\nextern const char kVersion[];\nconst char kVersion[] = \"${version}\";\n}  // namespace klv\n")
if(RELEASE_OUTPUT)
  write_if_changed("${RELEASE_OUTPUT}" "# Generated at build time.
set(KLV_REVISION \"${version}\")
set(KLV_COMMIT_COUNT \"${count}\")
set(KLV_PACKAGE_VERSION \"${package_version}\")
set(KLV_SOURCE_EPOCH \"${epoch}\")
")
endif()
