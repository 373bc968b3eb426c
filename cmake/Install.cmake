# Installing Kelmora as a desktop program, and packaging it as a .deb.
# The programs and libTindral.so carry their own install() rules beside
# their targets; this adds the desktop entry, the icons and CPack.

install(FILES ${PROJECT_SOURCE_DIR}/packaging/kelmora.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Made once from operator/kelmora.xpm, the window icon: 32 px as drawn,
# 64 px scaled 2x without smoothing.
foreach(size 32 64)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/kelmora-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME kelmora.png)
endforeach()

set(CPACK_PACKAGE_NAME kelmora)
set(CPACK_PACKAGE_VENDOR "Kelmora developers")
set(CPACK_PACKAGE_CONTACT "Kelmora developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Modbus RTU serial tool for polling one instrument")
set(CPACK_PACKAGE_DESCRIPTION "Kelmora sends Modbus RTU read requests over a serial line, logs every byte
of the reply and shows the IEEE-754 readings it carries. kelmora-sim is a
demo instrument on a pseudo-terminal.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kelmora developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
find_program(KELMORA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KELMORA_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libqt6widgets6, libqt6serialport6")
    if(TARGET kelmora-sim)
        string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libqt6serialbus6")
    endif()
endif()
include(CPack)
