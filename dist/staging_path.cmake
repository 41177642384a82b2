# Run by CPack before it packs: it finds the files to pack with a glob over
# its staging folder's path, which takes a [, ], * or ? there for a pattern,
# and would make an empty archive and call it done.
if(CPACK_TEMPORARY_DIRECTORY MATCHES "[][*?]")
    message(FATAL_ERROR "CPack would pack nothing from ${CPACK_TEMPORARY_DIRECTORY}: it "
        "reads the [, ], * or ? in that path as a pattern. Build with scripts/build, which "
        "packs through a link, or in a folder whose path holds none of them.")
endif()
