# Warnings and sanitizers are set per target, never as global flags.
function(kelmora_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(KELMORA_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()
