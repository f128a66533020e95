# Writes a manual page and its compressed form: runs the page's writer
# (PROGRAM: klv-manual for klv(1), klv-sandbox-manual for klv-sandbox(1)) on
# the page's template (TEMPLATE) with the package version and the date of the
# stamped release settings (RELEASE_FILE), into OUTPUT and OUTPUT.gz. The
# date is the commit's (KLV_SOURCE_EPOCH), never the clock's, and the
# compressed file carries no name and no time, so a commit always gives the
# same files.
include(${RELEASE_FILE})
set(ENV{SOURCE_DATE_EPOCH} ${KLV_SOURCE_EPOCH})
string(TIMESTAMP date "%Y-%m-%d" UTC)
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${PROGRAM} ${TEMPLATE} ${KLV_PACKAGE_VERSION} ${date} ${OUTPUT}.tmp
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed")
endif()
execute_process(COMMAND gzip -9 -n -c ${OUTPUT}.tmp OUTPUT_FILE ${OUTPUT}.gz.tmp
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
file(RENAME ${OUTPUT}.gz.tmp ${OUTPUT}.gz)
