# Settings every target of ours carries. They are set per target, never as
# global variables, so that a target added elsewhere states what it wants.

# kelmora_output_directory(target): programs and shared libraries go to one
# folder, bin/ of the build tree, so that the program finds libTindral.so in
# its own directory as it does when installed beside it, and the scripts find
# every program in one place. Static libraries stay in their own folders.
function(kelmora_output_directory target)
    set_target_properties(${target} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()

# kelmora_include_root(target): every include is written from the project
# root ("platform/comm/MSComm.h"), so a line shows the room it reaches into.
# Private to each target: what a room may use is what it links, and
# tests/layers checks the includes against the allowed arrows.
function(kelmora_include_root target)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# kelmora_target_defaults(target): the output folder, the include root, warnings and, with
# KELMORA_SANITIZE, the sanitizers.
function(kelmora_target_defaults target)
    kelmora_output_directory(${target})
    kelmora_include_root(${target})
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(KELMORA_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()
