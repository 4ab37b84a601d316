# Compiler warnings and the sanitizer builds shared by every target.
#   -DCORVEX_SANITIZE=address   AddressSanitizer + UndefinedBehaviorSanitizer
#   -DCORVEX_SANITIZE=thread    ThreadSanitizer
#   -DCORVEX_SANITIZE=fuzzer    the fuzz targets (tests/fuzz): libFuzzer with
#                               AddressSanitizer + UndefinedBehaviorSanitizer,
#                               clang only; scripts/fuzz.sh makes this build
set(CORVEX_SANITIZE "" CACHE STRING "Sanitizer build: empty, address, thread or fuzzer")
set_property(CACHE CORVEX_SANITIZE PROPERTY STRINGS "" address thread fuzzer)

add_compile_options(-Wall -Wextra -Wshadow
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
    $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>)

if(CORVEX_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(CORVEX_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(CORVEX_SANITIZE STREQUAL "fuzzer")
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "CORVEX_SANITIZE=fuzzer needs clang (libFuzzer)")
    endif()
    # Every library gets the fuzzer's coverage; only the fuzz targets link its main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(NOT CORVEX_SANITIZE STREQUAL "")
    message(FATAL_ERROR "CORVEX_SANITIZE must be empty, 'address', 'thread' or 'fuzzer'")
endif()
