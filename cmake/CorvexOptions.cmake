# Compiler warnings and the sanitizer builds shared by every target.
#   -DCORVEX_SANITIZE=address   AddressSanitizer + UndefinedBehaviorSanitizer
#   -DCORVEX_SANITIZE=thread    ThreadSanitizer
set(CORVEX_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property(CACHE CORVEX_SANITIZE PROPERTY STRINGS "" address thread)

add_compile_options(-Wall -Wextra
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
    $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>)

if(CORVEX_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(CORVEX_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT CORVEX_SANITIZE STREQUAL "")
    message(FATAL_ERROR "CORVEX_SANITIZE must be empty, 'address' or 'thread'")
endif()
