# Installing Kelmora as a desktop program, and packaging it as a .deb.
# The programs and libTindral.so carry their own install() rules beside
# their targets; this adds the desktop entry, the icons, the manual pages,
# the copyright and changelog files, and CPack.

install(FILES ${PROJECT_SOURCE_DIR}/packaging/kelmora.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Drawn from packaging/kelmora.svg at build time (operator/CMakeLists.txt).
foreach(size ${KELMORA_ICON_SIZES})
    install(FILES ${KELMORA_ICON_DIR}/kelmora-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME kelmora.png)
endforeach()
install(FILES ${KELMORA_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages and the changelog, compressed as Debian wants them: -n keeps
# the name and time stamp out, so the same sources give the same bytes.
find_program(KELMORA_GZIP gzip REQUIRED)
set(kelmora_gz_dir ${CMAKE_BINARY_DIR}/packaging)
set(kelmora_man_pages Kelmora.1)
if(TARGET kelmora-sim)
    list(APPEND kelmora_man_pages kelmora-sim.1)
endif()
set(kelmora_gz_files)
foreach(file ${kelmora_man_pages} changelog)
    add_custom_command(OUTPUT ${kelmora_gz_dir}/${file}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${kelmora_gz_dir}
        COMMAND ${KELMORA_GZIP} -n -9 -c ${PROJECT_SOURCE_DIR}/packaging/${file} > ${kelmora_gz_dir}/${file}.gz
        DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${file}
        COMMENT "Compressing ${file}")
    list(APPEND kelmora_gz_files ${kelmora_gz_dir}/${file}.gz)
endforeach()
add_custom_target(kelmora_packaging_files ALL DEPENDS ${kelmora_gz_files})
foreach(page ${kelmora_man_pages})
    install(FILES ${kelmora_gz_dir}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
# Named after the package, not the project: Debian looks for them there.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${kelmora_gz_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelmora)

set(CPACK_PACKAGE_NAME kelmora)
set(CPACK_PACKAGE_VENDOR "Kelmora developers")
set(CPACK_PACKAGE_CONTACT "Kelmora developers <kelmora@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Modbus RTU serial tool for polling one instrument")
set(CPACK_PACKAGE_DESCRIPTION "Kelmora sends Modbus RTU read requests over a serial line, logs every byte
of the reply and shows the IEEE-754 readings it carries. kelmora-sim is a
demo instrument on a pseudo-terminal.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The window is all Chinese: without a CJK font every caption is a row of
# boxes. Noto Sans CJK comes first because it is the font the window is laid
# out and tested with (fontconfig prefers it where both are present); the
# much smaller WenQuanYi Micro Hei also has every glyph.
set(kelmora_font_depends "fonts-noto-cjk | fonts-wqy-microhei")
# Qt's own button and dialog texts in the system's language; Qt's Wayland
# platform, without which a Wayland session with no XWayland cannot start it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, qt6-wayland")
find_program(KELMORA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KELMORA_DPKG_SHLIBDEPS)
    # CPack adds these after the libraries dpkg-shlibdeps finds.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${kelmora_font_depends}")
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libqt6widgets6, libqt6serialport6")
    if(TARGET kelmora-sim)
        string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libqt6serialbus6")
    endif()
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${kelmora_font_depends}")
endif()
include(CPack)
