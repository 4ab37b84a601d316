# corvex_library(NAME [LINK lib...] [PRIVATE lib...])
# One static library per folder, made of every .cpp file in that folder. A folder
# that has no sources yet gives an interface library, so the link graph stays whole.
# Sources include each other from the project root: #include "General/KySet.h".
#   LINK     what the library's public headers need: its users get these too
#            (their include paths and, in turn, their links)
#   PRIVATE  what only the library's own sources use: its users link them but
#            never see their headers. Qt is linked this way by platform/ui and
#            platform/shell, so no layer above them compiles with Qt's include
#            paths (an include of a Qt header there fails to build).
# An interface library has no sources of its own, so it takes no PRIVATE list.
function(corvex_library name)
    cmake_parse_arguments(ARG "" "" "LINK;PRIVATE" ${ARGN})
    file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(_sources)
        add_library(${name} STATIC ${_sources})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
        target_link_libraries(${name} PUBLIC ${ARG_LINK} PRIVATE ${ARG_PRIVATE})
    else()
        if(ARG_PRIVATE)
            message(FATAL_ERROR "corvex_library(${name}): PRIVATE needs sources in the folder")
        endif()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_LINK})
    endif()
endfunction()
