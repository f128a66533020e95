# Writes OUTPUT, the Debian changelog the packages carry: one entry for the
# version of RELEASE_FILE (the stamped release settings), dated by its commit
# so that the same commit always gives the same file. The history of changes
# itself is the project's git log.
include(${RELEASE_FILE})
set(ENV{SOURCE_DATE_EPOCH} "${KLV_SOURCE_EPOCH}")
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP day "%Y-%m-%d" UTC)
if(KLV_COMMIT_COUNT)
  set(origin "  * Built from revision ${KLV_REVISION}, commit ${KLV_COMMIT_COUNT} of the
    project's history, dated ${day}.")
else()
  set(origin "  * Built from a source tree outside a git checkout, dated ${day}.")
endif()
file(WRITE "${OUTPUT}" "klv (${KLV_PACKAGE_VERSION}) unstable; urgency=medium

${origin}
  * The changes themselves are recorded in the project's git history.

 -- ${MAINTAINER}  ${date}
")
