# Install rules: `cmake --install <build> [--prefix <prefix>]`.
#
#   <prefix>/lib/nuxagui/NuxaGUI and Nuxa.exe   the window looks for the encoder beside its own
#                                               executable and saves its settings there, so the two
#                                               programs share one folder
#   <prefix>/bin/NuxaGUI                        a relative link to the program
#   <prefix>/share/applications/nuxagui.desktop the desktop menu's entry
#   <prefix>/share/icons/hicolor/32x32/apps/nuxagui.png
#   <prefix>/share/metainfo/<id>.metainfo.xml  what software centres show (AppStream)
#   <prefix>/share/man/man1/Nuxa.exe.1.gz, NuxaGUI.1.gz   the manual pages, in Spanish
#   <prefix>/share/doc/nuxagui/copyright
#
# The Debian package (cmake/Package.cmake) is made from these same rules.

include(GNUInstallDirs)

set(NUXA_INSTALL_PROGRAM_DIR "lib/nuxagui" CACHE STRING
    "Folder, under the prefix unless absolute, that holds NuxaGUI and Nuxa.exe side by side")
set(NUXA_APPSTREAM_ID "org.example.tirvo.nuxagui")

install(TARGETS NuxaGUI RUNTIME DESTINATION "${NUXA_INSTALL_PROGRAM_DIR}")
# nuxa_encoder builds Nuxa.exe (encoder/); a tree configured without it installs the window only.
if(TARGET nuxa_encoder)
  install(TARGETS nuxa_encoder RUNTIME DESTINATION "${NUXA_INSTALL_PROGRAM_DIR}")
endif()

if(UNIX AND NOT APPLE)
  install(FILES "${PROJECT_SOURCE_DIR}/src/app/images/icon.png"
          DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/32x32/apps"
          RENAME "${NUXA_ICON_NAME}.png")

  configure_file("${PROJECT_SOURCE_DIR}/packaging/nuxagui.metainfo.xml.in"
                 "${CMAKE_CURRENT_BINARY_DIR}/install/${NUXA_APPSTREAM_ID}.metainfo.xml" @ONLY)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/install/${NUXA_APPSTREAM_ID}.metainfo.xml"
          DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/metainfo")
  install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/nuxagui")

  configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog.in" "${CMAKE_CURRENT_BINARY_DIR}/install/changelog" @ONLY)

  # Manual pages and the changelog go compressed, reproducibly (-n: no name or time stamp).
  set(compressed_files)
  # The manual pages name the version the project gives.
  foreach(page Nuxa.exe.1 NuxaGUI.1)
    configure_file("${PROJECT_SOURCE_DIR}/packaging/${page}.in" "${CMAKE_CURRENT_BINARY_DIR}/install/${page}" @ONLY)
  endforeach()
  foreach(source "${CMAKE_CURRENT_BINARY_DIR}/install/Nuxa.exe.1" "${CMAKE_CURRENT_BINARY_DIR}/install/NuxaGUI.1"
                 "${CMAKE_CURRENT_BINARY_DIR}/install/changelog")
    get_filename_component(name "${source}" NAME)
    set(compressed "${CMAKE_CURRENT_BINARY_DIR}/install/${name}.gz")
    add_custom_command(OUTPUT "${compressed}" COMMAND gzip -9n -c "${source}" > "${compressed}"
                       DEPENDS "${source}" VERBATIM)
    list(APPEND compressed_files "${compressed}")
  endforeach()
  add_custom_target(nuxa_compressed_docs ALL DEPENDS ${compressed_files})
  list(POP_BACK compressed_files changelog)
  install(FILES ${compressed_files} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  install(FILES "${changelog}" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/nuxagui")

  # The link and the menu entry depend on the prefix given to `cmake --install`, which may differ
  # from the one configured, so they are made at install time. DESTDIR stages a package: the
  # files land under it while the entry names the final paths.
  set(nuxa_install_code [==[
    set(program_name "@NUXA_PROGRAM_FILE_NAME@")
    set(bin_dir "@CMAKE_INSTALL_BINDIR@")
    set(program_dir "@NUXA_INSTALL_PROGRAM_DIR@")
    set(applications_dir "@CMAKE_INSTALL_DATAROOTDIR@/applications")
    foreach(dir bin_dir program_dir applications_dir)
      if(NOT IS_ABSOLUTE "${${dir}}")
        set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
      endif()
    endforeach()

    # Relative, so that a staged or moved tree still points at its own program. The program finds
    # its folder from the resolved executable, not from the link.
    file(RELATIVE_PATH link_target "${bin_dir}" "${program_dir}/${program_name}")
    set(link "$ENV{DESTDIR}${bin_dir}/${program_name}")
    message(STATUS "Installing: ${link} -> ${link_target}")
    file(MAKE_DIRECTORY "$ENV{DESTDIR}${bin_dir}")
    file(REMOVE "${link}")
    file(CREATE_LINK "${link_target}" "${link}" SYMBOLIC RESULT link_result)
    if(NOT link_result EQUAL 0)
      message(FATAL_ERROR "Cannot create the link ${link}: ${link_result}")
    endif()
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${bin_dir}/${program_name}")

    # Exec quoting of desktop entries: a path with reserved characters is quoted,
    # with ", `, $ and \ escaped inside the quotes; then the value's own escapes (\\ for \).
    set(exec_path "${bin_dir}/${program_name}")
    string(REPLACE "%" "%%" exec_value "${exec_path}")
    if(exec_value MATCHES "[^A-Za-z0-9_./+,=:@%-]")
      string(REPLACE "\\" "\\\\" exec_value "${exec_value}")
      string(REPLACE "\"" "\\\"" exec_value "${exec_value}")
      string(REPLACE "`" "\\`" exec_value "${exec_value}")
      string(REPLACE "$" "\\$" exec_value "${exec_value}")
      set(exec_value "\"${exec_value}\"")
    endif()
    string(REPLACE "\\" "\\\\" NUXA_DESKTOP_EXEC "${exec_value}")
    string(REPLACE "\\" "\\\\" NUXA_DESKTOP_TRYEXEC "${exec_path}")
    set(NUXA_ICON_NAME "@NUXA_ICON_NAME@")
    set(entry "@CMAKE_CURRENT_BINARY_DIR@/install/nuxagui.desktop")
    configure_file("@PROJECT_SOURCE_DIR@/cmake/nuxagui.desktop.in" "${entry}" @ONLY)
    # file(INSTALL) adds DESTDIR itself.
    file(INSTALL "${entry}" DESTINATION "${applications_dir}")
  ]==])
  set(NUXA_PROGRAM_FILE_NAME "NuxaGUI${CMAKE_EXECUTABLE_SUFFIX}")
  string(CONFIGURE "${nuxa_install_code}" nuxa_install_code @ONLY)
  install(CODE "${nuxa_install_code}")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/Package.cmake")
