# corvex_library(NAME [LINK lib...])
# One static library per folder, made of every .cpp file in that folder. A folder
# that has no sources yet gives an interface library, so the link graph stays whole.
# Sources include each other from the project root: #include "General/KySet.h".
function(corvex_library name)
    cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
    file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(_sources)
        add_library(${name} STATIC ${_sources})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
        target_link_libraries(${name} PUBLIC ${ARG_LINK})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_LINK})
    endif()
endfunction()
