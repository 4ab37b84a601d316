# corvex_embed_version(<target>)
# Puts the program's version block into the executable <target> as the ELF section
# ".corvex.version", where the version functions (platform/core/VersionInfo.h) find
# it. The block is generated from res/version.txt by tools/versiongen, whose object
# library corvex_version_block carries it; the name is resolved when the build is
# generated, so this may be called before tools/ is added.
function(corvex_embed_version target)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:corvex_version_block>)
    add_dependencies(${target} corvex_version_block)
endfunction()
