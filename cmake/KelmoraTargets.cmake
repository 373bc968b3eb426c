# Settings every target of ours carries. They are set per target, never as
# global variables, so that a target added elsewhere states what it wants.

# Debian's hardening flags (fortify, stack protector, relro and now-binding;
# PIE is the compiler's default), as dpkg-buildflags gives them, for the
# optimised builds of this machine that the package is made from. Not with
# the sanitizers or the fuzzers, which bring their own checks (and fortify
# warns without optimisation), and not in a cross-build, which has no
# Debian flags. -g and -O stay the build type's.
option(KELMORA_HARDENING "Debian's hardening flags (dpkg-buildflags) in optimised native builds" ON)
set(kelmora_hardening_compile)
set(kelmora_hardening_link)
if(KELMORA_HARDENING AND NOT KELMORA_SANITIZE AND NOT KELMORA_FUZZ AND NOT CMAKE_CROSSCOMPILING
        AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    find_program(KELMORA_DPKG_BUILDFLAGS dpkg-buildflags)
    if(KELMORA_DPKG_BUILDFLAGS)
        # kelmora_buildflags(KIND out): dpkg-buildflags --get KIND as a list.
        function(kelmora_buildflags kind out)
            execute_process(
                COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                    ${KELMORA_DPKG_BUILDFLAGS} --get ${kind}
                OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE rc)
            if(NOT rc EQUAL 0)
                message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
            endif()
            separate_arguments(flags UNIX_COMMAND "${flags}")
            list(FILTER flags EXCLUDE REGEX "^-(g.*|O.*|f(file|debug|macro)-prefix-map=.*)$")
            set(${out} ${flags} PARENT_SCOPE)
        endfunction()
        kelmora_buildflags(CPPFLAGS kelmora_hardening_compile)
        kelmora_buildflags(LDFLAGS kelmora_hardening_link)
        # Each language its own: a C-only flag makes g++ warn.
        get_property(kelmora_languages GLOBAL PROPERTY ENABLED_LANGUAGES)
        foreach(lang C CXX)
            if(lang IN_LIST kelmora_languages)
                kelmora_buildflags(${lang}FLAGS flags)
                foreach(flag ${flags})
                    list(APPEND kelmora_hardening_compile $<$<COMPILE_LANGUAGE:${lang}>:${flag}>)
                endforeach()
            endif()
        endforeach()
        message(STATUS "Hardening flags from dpkg-buildflags: ${kelmora_hardening_compile} ${kelmora_hardening_link}")
    else()
        message(WARNING "dpkg-buildflags not found (package dpkg-dev): building without Debian's hardening flags")
    endif()
endif()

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

# kelmora_hardening(target): Debian's hardening flags where this build has them.
function(kelmora_hardening target)
    target_compile_options(${target} PRIVATE ${kelmora_hardening_compile})
    target_link_options(${target} PRIVATE ${kelmora_hardening_link})
endfunction()

# kelmora_target_defaults(target): C++20, the output folder, the include
# root, warnings, the hardening flags and, with KELMORA_SANITIZE, the
# sanitizers. The standard is PUBLIC: our headers need it in every target
# that includes them.
function(kelmora_target_defaults target)
    target_compile_features(${target} PUBLIC cxx_std_20)
    kelmora_output_directory(${target})
    kelmora_include_root(${target})
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    kelmora_hardening(${target})
    if(KELMORA_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()

# kelmora_c_target_defaults(target): for the plain C targets (Tindral and
# what stands in for it): C11, warnings and the hardening flags, never the
# sanitizers, whose run times would join the library's NEEDED list.
function(kelmora_c_target_defaults target)
    target_compile_features(${target} PRIVATE c_std_11)
    kelmora_include_root(${target})
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    kelmora_hardening(${target})
endfunction()
