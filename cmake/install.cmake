# Where `cmake --install` and the Debian package put things: the tool in
# bin/, the plug-in module, its property list, its dialog module and the
# tool's media and tune modules in lib/corvane/ (where the tool looks for
# them), and the frei0r module in
# lib/frei0r-1/, the folder that ffmpeg, MLT and GStreamer all search under
# /usr and /usr/local, with the descriptions that Kdenlive and Shotcut need
# to list it.
install(TARGETS corvane RUNTIME DESTINATION bin)
install(TARGETS corvane_plugin LIBRARY DESTINATION lib/corvane)
if(TARGET corvane_ui_qt)
  # The dialogs' Qt backend, which the plug-in loads from its own folder.
  install(TARGETS corvane_ui_qt LIBRARY DESTINATION lib/corvane)
endif()
install(FILES $<TARGET_FILE_DIR:corvane_plugin>/Corvane.pipl DESTINATION lib/corvane)
if(TARGET corvane_media_module)
  # The tool's video file support, which it loads from there for a video file.
  install(TARGETS corvane_media_module LIBRARY DESTINATION lib/corvane)
endif()
if(TARGET corvane_tune_module)
  # corvane tune's windows, which the tool loads from there for that command.
  install(TARGETS corvane_tune_module LIBRARY DESTINATION lib/corvane)
endif()
if(TARGET corvane_frei0r)
  install(TARGETS corvane_frei0r LIBRARY DESTINATION lib/frei0r-1)
  # The filter in the editors' own lists: Kdenlive's effect description and
  # Shotcut's filter folder.
  install(FILES ${PROJECT_SOURCE_DIR}/frei0r/editors/kdenlive/frei0r_corvane.xml DESTINATION share/kdenlive/effects)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/frei0r/editors/shotcut/corvane DESTINATION share/shotcut/qml/filters)
endif()

# `make package`: a Debian package of the same files under /usr, with the
# shared libraries they need declared as dependencies (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR Tarnwell)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Video noise reduction: the corvane tool, its plug-in and a frei0r filter")
set(CPACK_PACKAGE_DESCRIPTION
  "Corvane removes luma and colour noise from video with a wavelet filter. The package holds the corvane command (video files and raw frames), the plug-in module it hosts, and the frei0r filter corvane for ffmpeg, MLT (Kdenlive, Shotcut) and GStreamer.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Corvane developers")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg, melt, gstreamer1.0-plugins-bad, kdenlive, shotcut")
include(CPack)
