# Read by cpack (CPACK_PROJECT_CONFIG_FILE) before it builds a package: for the
# DEB generator, the package's Depends become the packages dpkg-shlibdeps finds
# for the built programs and the socket library (CPACK_CORVEX_ELF_FILES lists
# them) together with the ones packaging/CMakeLists.txt names, each package
# once. Where both name a package, the higher minimum version is kept; a named
# package that dpkg-shlibdeps does not find is added at the end.
# Without dpkg-shlibdeps the named list is the whole of Depends. A failing
# dpkg-shlibdeps stops cpack with its message.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF) # CPack's own run would only append
find_program(_shlibdeps dpkg-shlibdeps)
if(NOT _shlibdeps)
    message(STATUS "dpkg-shlibdeps not found: Depends is ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
    return()
endif()

# dpkg-shlibdeps wants to run beside a debian/control, even an empty one.
file(REMOVE_RECURSE "${CPACK_CORVEX_SHLIBDEPS_DIR}")
file(WRITE "${CPACK_CORVEX_SHLIBDEPS_DIR}/debian/control" "")
file(STRINGS "${CPACK_CORVEX_ELF_FILES}" _elf_files)
execute_process(
    COMMAND ${_shlibdeps} --ignore-missing-info -O ${_elf_files}
    WORKING_DIRECTORY "${CPACK_CORVEX_SHLIBDEPS_DIR}"
    OUTPUT_VARIABLE _found
    ERROR_VARIABLE _error
    RESULT_VARIABLE _status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _status EQUAL 0)
    message(FATAL_ERROR "dpkg-shlibdeps ${_elf_files} failed: ${_error}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" _found "${_found}")
string(REPLACE ", " ";" _depends "${_found}")

string(REPLACE ", " ";" _named "${CPACK_DEBIAN_PACKAGE_DEPENDS}")
foreach(_entry IN LISTS _named)
    if(NOT _entry MATCHES "^([^ ]+)( \\(>= ([^)]+)\\))?$")
        message(FATAL_ERROR "Depends entry \"${_entry}\" is not \"package\" or \"package (>= version)\"")
    endif()
    set(_name "${CMAKE_MATCH_1}")
    set(_version "${CMAKE_MATCH_3}")
    set(_at -1)
    set(_index 0)
    foreach(_have IN LISTS _depends)
        if(_have MATCHES "^([^ |]+)( \\(>= ([^)]+)\\))?$" AND CMAKE_MATCH_1 STREQUAL _name)
            set(_at ${_index})
            set(_have_version "${CMAKE_MATCH_3}")
            break()
        endif()
        math(EXPR _index "${_index} + 1")
    endforeach()
    if(_at EQUAL -1)
        list(APPEND _depends "${_entry}")
    elseif(_version)
        set(_higher 1)
        if(_have_version)
            execute_process(COMMAND dpkg --compare-versions "${_version}" gt "${_have_version}"
                RESULT_VARIABLE _higher)
        endif()
        if(_higher EQUAL 0 OR NOT _have_version)
            list(REMOVE_AT _depends ${_at})
            list(INSERT _depends ${_at} "${_entry}")
        endif()
    endif()
endforeach()
list(JOIN _depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
